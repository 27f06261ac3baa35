// The real window on a real Wayland compositor (run by wayland_test.sh under a headless
// weston). Keys and clicks go in through Qt's window-system input, the path the Wayland
// platform plugin delivers the compositor's events on, because a headless weston has no
// way for another program to type into a window.
#include "tests/support/ScratchDirectory.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <optional>

class WaylandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { environment_.emplace(); }
    void cleanup() { environment_.reset(); }

    void runsOnWaylandItself()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.example.Quillomat"));
    }

    void theWindowShowsAtItsDesignedSize()
    {
        TForm1 form([] { return startOfRun; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.windowHandle()->handle() != nullptr);
        QCOMPARE(form.size(), QSize(358, 273));
        QCOMPARE(form.windowTitle(), QStringLiteral("quillomat"));
    }

    void notesTypedAndSavedLandInTheJournalByteForByte()
    {
        TForm1 form([] { return startOfRun; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QWindow* window = form.windowHandle();
        // A headless weston has no seat, so it never gives a window the keyboard; do what
        // its keyboard focus would.
        QApplication::setActiveWindow(&form);
        auto* editor = form.findChild<TMemo*>(QStringLiteral("Memo1"))->editor();
        QTRY_COMPARE(QApplication::focusWidget(), editor);

        typeInto(window, "Buy milk");
        auto* save = form.findChild<QPushButton*>(QStringLiteral("Button1"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, save->geometry().center());
        QCOMPARE(fileBytes("MyNotes.txt"), std::string("2012-6-15(friday)9:5  Buy milk\r\n"));
        QCOMPARE(editor->toPlainText(), QString());

        typeInto(window, "Call the plumber");
        QTest::keyClick(window, Qt::Key_Return);
        typeInto(window, "about the tap");
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(fileBytes("MyNotes.txt"),
            std::string("2012-6-15(friday)9:5  Buy milk\r\n"
                        "2012-6-15(friday)9:5  Call the plumber\r\nabout the tap\r\n"));
    }

    void closingTheWindowEndsTheEventLoopWithStatusZero()
    {
        TForm1 form([] { return startOfRun; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        typeInto(form.windowHandle(), "not saved");
        // The close a compositor asks for: through the platform window, as the Wayland
        // plugin does on xdg_toplevel.close, into the window's close event.
        QTimer::singleShot(0, form.windowHandle(), [&form] { form.windowHandle()->close(); });
        // Should the close not end the loop, end it with a status the test rejects.
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!form.isVisible());
        QCOMPARE(fileBytes("MyNotes.txt"), std::string("<missing>"));
    }

private:
    static void typeInto(QWindow* window, const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window, *c);
    }

    std::optional<TestEnvironment> environment_;
};

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // As the program sets it, so the compositor sees the same app id.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Quillomat"));
    WaylandTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WaylandTest.moc"
