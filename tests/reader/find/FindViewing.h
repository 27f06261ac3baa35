#pragma once

#include "journal/read/ByteSource.h"
#include "journal/read/JournalIndex.h"
#include "reader/JournalView.h"
#include "reader/find/FindBar.h"
#include "toolkit/TMemo.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <chrono>
#include <string>
#include <thread>

// A journal read from a slow disk: every read past the first screen takes a while, so that
// its load, in slices between events, lasts a second or more whatever the machine.
class SlowBytes final : public journal::ByteSource {
public:
    explicit SlowBytes(std::string bytes)
        : bytes_(std::move(bytes))
    {
    }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const override
    {
        if (offset >= journal::JournalIndex::sliceBytes)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return bytes_.readAt(offset, buffer, size);
    }

private:
    journal::MemoryBytes bytes_;
};

// A memo of the window's size showing a journal, with the keyboard in the view, for the tests
// that drive the find bar.
struct FindViewing {
    explicit FindViewing(std::string journal)
    {
        memo.resize(332, 207);
        memo.setScrollBars(TMemo::ScrollStyle::Vertical);
        memo.setFontHeight(-16);
        memo.show();
        QApplication::setActiveWindow(&memo);
        if (!QTest::qWaitForWindowActive(&memo))
            qFatal("the memo did not become active");
        memo.setJournalText(std::move(journal));
        view()->setFocus();
    }
    JournalView* view() const { return memo.journalView(); }
    FindBar* bar() const { return memo.findBar(); }
    void key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(to, static_cast<Qt::Key>(key), modifiers);
        settle();
    }
    // Ctrl+F, where the keyboard is.
    void openBar() { key(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier); }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, bar()->field(), Qt::Key_unknown, QString(c), Qt::NoModifier);
            settle();
        }
    }
    // Waits for the bar's search to end and the view to paint.
    void settle()
    {
        if (bar())
            QVERIFY(QTest::qWaitFor([this] { return bar()->isIdle(); }, 5000));
        QCoreApplication::processEvents();
        view()->viewport()->repaint();
    }
    QString result() const { return bar()->resultText(); }
    TMemo memo;
};
