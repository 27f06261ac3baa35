/*
 * Opens the window for the tests, sends it clicks and keys, and answers its modal boxes from
 * timers, which keep firing inside a box's own event loop.
 */
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

void whenBoxShows(std::function<void(QMessageBox*)> answer)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before answering, so a nested event loop cannot answer twice; deleteLater()
            // because the timer's own handler is still running.
            poll->stop();
            poll->deleteLater();
            answer(box);
        }
    });
    poll->start(10);
}

QString boxTextDuring(const std::function<void()>& action)
{
    // Stays empty when the action shows no box.
    QString text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            text = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    poll.start(10);
    action();
    return text;
}

Window::Window()
    : form([] { return startOfRun; })
{
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form))
        qFatal("the window did not become active");
}

void Window::click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

void Window::type(const QString& text)
{
    // Keys go straight to the editor, whichever widget has the focus.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, memo()->editor(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}
