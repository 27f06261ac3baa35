/*
 * Drives the main window through its real widgets with key presses and mouse clicks, and checks
 * its design, its layout at several sizes, its tab order, the bytes a save appends to the journal
 * and the way a failed save is reported. Each test function, and each data row, runs in a fresh
 * TestEnvironment, so the relative name MyNotes.txt starts out absent and the start time reads as
 * 09:05 UTC. One test needs a process that ends in the middle of a click, so the program starts
 * itself a second time, and main() decides from an environment variable which of the two roles it
 * plays.
 */
#include "tests/ui/WindowFixture.h"
#include "toolkit/ErrorDialog.h"
#include "toolkit/TLabel.h"
#include "toolkit/TMemo.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <unistd.h>

namespace {

// The form the box displays, with line feeds; ErrorDialog::textFor() itself returns carriage
// returns, which errorDialogText() checks.
const QString accessDeniedText = QStringLiteral(
    "Access denied.\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.");

} // namespace

// Qt Test runs the slots in the order they are declared, which the closing test at the end relies
// on.
class WindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every data row as well as every plain test, so no journal written
    // by one row is seen by the next.
    void init() { environment_.emplace(); }
    void cleanup() { environment_.reset(); }

    // These are the positions as designed. The first layout changes some of them: Button1 starts
    // at x 272 here but stands at 268 in firstLayoutAndFocus().
    void designBeforeTheFirstLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Button1") << "Button1"
                                 << "Save" << QRect(272, 240, 75, 22);
        QTest::newRow("Button2") << "Button2"
                                 << "+" << QRect(56, 240, 22, 22);
        QTest::newRow("Button3") << "Button3"
                                 << "-" << QRect(80, 240, 22, 22);
        QTest::newRow("Button4") << "Button4"
                                 << "?" << QRect(114, 240, 22, 22);
        QTest::newRow("Button5") << "Button5"
                                 << "view" << QRect(144, 240, 88, 22);
    }
    void designBeforeTheFirstLayout()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        // Built directly and never shown, because Window shows its form and the first layout would
        // then replace the designed geometry, growing the memo from 332 by 207 to 333 by 223.
        TForm1 form([] { return startOfRun; });
        QCOMPARE(form.windowTitle(), QStringLiteral("quillomat"));
        QCOMPARE(form.size(), QSize(358, 273));
        auto* button = form.findChild<QPushButton*>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->geometry(), geometry);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        QCOMPARE(form.findChild<TMemo*>(QStringLiteral("Memo1"))->geometry(), QRect(12, 8, 332, 207));
    }

    void editorAndLabelAsDesigned()
    {
        Window w;
        TMemo* memo = w.memo();
        QCOMPARE(memo->color(), QColor(0, 0, 255));
        // The colour is checked twice because the memo's own property has to reach the editor
        // inside it, which is what paints the background.
        QCOMPARE(memo->editor()->palette().color(QPalette::Base), QColor(0, 0, 255));
        // A negative height stands for a size in pixels, so -16 has to come out as a 16 pixel
        // font. fontInfo() reports the font really in use, not just the one asked for.
        QCOMPARE(memo->fontHeight(), -16);
        QCOMPARE(memo->editor()->fontInfo().pixelSize(), 16);
        QVERIFY(memo->wordWrap());
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->scrollBars(), TMemo::ScrollStyle::None);
        QCOMPARE(memo->editor()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->text(), QString());

        auto* label = w.control<TLabel>("Label1");
        QCOMPARE(label->text(), QStringLiteral("Font"));
        QCOMPARE(label->font().pixelSize(), 13);
        QCOMPARE(label->pos(), QPoint(16, 244));
        QCOMPARE(label->size(), label->sizeHint());
        // The buttons keep the application's font.
        QCOMPARE(w.button("Button1")->font(), QApplication::font(w.button("Button1")));
    }

    void firstLayoutAndFocus()
    {
        Window w;
        QCOMPARE(w.form.size(), QSize(358, 273));
        QCOMPARE(w.memo()->geometry(), QRect(12, 8, 333, 223));
        QCOMPARE(w.button("Button1")->geometry(), QRect(268, 240, 75, 22));
        QCOMPARE(w.button("Button5")->geometry(), QRect(144, 240, 88, 22));
        // The focus belongs to the editor inside the memo, not to the memo widget, so key events
        // in these tests go to the editor.
        QCOMPARE(QApplication::focusWidget(), w.memo()->editor());
    }

    void tabOrderFollowsTheDesign()
    {
        Window w;
        // Starts from the editor, so the first Tab also shows that the editor passes Tab on
        // instead of typing it. After Button5 the chain wraps round to the editor.
        const char* order[] = { "Button1", "Button2", "Button3", "Button4", "Button5" };
        for (const char* name : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), w.button(name));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.memo()->editor());
    }

    // The rows follow one rule: the memo is the window less 25 by 50 and never below 0, Button1
    // starts 90 left of the right edge, the button row sits 33 above the bottom and the label 4
    // below the row's top. For 800 by 600 that gives 775 by 550, x 710, 567 and 571. Only the
    // memo's size is held at 0; positions may go negative, as with 1 by 1, where Button1 lands at
    // -89, -32.
    void layoutRule_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("memo");
        QTest::addColumn<QPoint>("save");
        QTest::addColumn<int>("rowTop");
        QTest::addColumn<int>("labelTop");
        QTest::newRow("designed") << QSize(358, 273) << QSize(333, 223) << QPoint(268, 240) << 240 << 244;
        QTest::newRow("large") << QSize(800, 600) << QSize(775, 550) << QPoint(710, 567) << 567 << 571;
        QTest::newRow("narrow") << QSize(25, 300) << QSize(0, 250) << QPoint(-65, 267) << 267 << 271;
        QTest::newRow("low") << QSize(300, 50) << QSize(275, 0) << QPoint(210, 17) << 17 << 21;
        QTest::newRow("tiny") << QSize(20, 30) << QSize(0, 0) << QPoint(-70, -3) << -3 << 1;
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(0, 0) << QPoint(-89, -32) << -32 << -28;
    }
    void layoutRule()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, memo);
        QFETCH(QPoint, save);
        QFETCH(int, rowTop);
        QFETCH(int, labelTop);
        Window w;
        w.form.resize(window);
        // A window system may carry out a resize later, so these two checks keep the event loop
        // running until they hold; the plain comparisons after them need the layout to have
        // settled.
        QTRY_COMPARE(w.form.size(), window);
        QTRY_COMPARE(w.memo()->geometry(), QRect(QPoint(12, 8), memo));
        QCOMPARE(w.button("Button1")->geometry(), QRect(save, QSize(75, 22)));
        QCOMPARE(w.control<TLabel>("Label1")->pos(), QPoint(16, labelTop));
        QCOMPARE(w.button("Button2")->geometry(), QRect(56, rowTop, 22, 22));
        QCOMPARE(w.button("Button3")->geometry(), QRect(80, rowTop, 22, 22));
        QCOMPARE(w.button("Button4")->geometry(), QRect(114, rowTop, 22, 22));
        QCOMPARE(w.button("Button5")->geometry(), QRect(144, rowTop, 88, 22));
    }

    void saveAppendsTheTypedNoteWithTheStartStamp()
    {
        Window w;
        w.type(QStringLiteral("Buy milk"));
        w.click("Button1");
        // The stamp has no leading zeros, so 09:05 reads 9:5. Two spaces part it from the note,
        // and the entry ends in CR LF.
        QCOMPARE(fileBytes("MyNotes.txt"), std::string("2012-6-15(friday)9:5  Buy milk\r\n"));
        QCOMPARE(w.memo()->text(), QString());
        QCOMPARE(QApplication::focusWidget(), w.memo()->editor());

        // Several lines, ending in a line break, and text beyond ASCII.
        w.type(QStringLiteral("a"));
        QTest::keyClick(w.memo()->editor(), Qt::Key_Return);
        w.type(QStringLiteral("b \u00e9\u20ac"));
        QTest::keyClick(w.memo()->editor(), Qt::Key_Return);
        w.click("Button1");
        // The second entry is added after the first. The note's own final line break is kept and
        // the entry's is added to it, hence two CR LF at the end; the two characters beyond ASCII
        // are stored as UTF-8, in two and three bytes.
        QCOMPARE(fileBytes("MyNotes.txt"),
            std::string("2012-6-15(friday)9:5  Buy milk\r\n"
                        "2012-6-15(friday)9:5  a\r\nb \xC3\xA9\xE2\x82\xAC\r\n\r\n"));
    }

    void everyEntryOfARunCarriesTheTimeItStarted()
    {
        int readings = 0;
        // This clock moves on an hour at each reading, so a form that read it again for the second
        // note would stamp that one 10:5 and leave readings at 2.
        TForm1 form([&readings] { return startOfRun + 3600 * readings++; });
        form.show();
        auto* memo = form.findChild<TMemo*>(QStringLiteral("Memo1"));
        auto* save = form.findChild<QPushButton*>(QStringLiteral("Button1"));
        for (const char* note : { "one", "two" }) {
            memo->setText(QLatin1String(note));
            QTest::mouseClick(save, Qt::LeftButton);
        }
        QCOMPARE(readings, 1);
        QCOMPARE(fileBytes("MyNotes.txt"),
            std::string("2012-6-15(friday)9:5  one\r\n2012-6-15(friday)9:5  two\r\n"));
    }

    void saveWithAnEmptyEditorCreatesTheJournalAndWritesNothing()
    {
        Window w;
        w.click("Button1");
        // A file that does not exist reads as "<missing>", so an empty string shows that the save
        // created the journal.
        QCOMPARE(fileBytes("MyNotes.txt"), std::string());
        QCOMPARE(QApplication::focusWidget(), w.memo()->editor());
        // Existing content shows that a save with nothing to add does not truncate the file
        // either.
        writeFileBytes("MyNotes.txt", "kept");
        w.click("Button1");
        QCOMPARE(fileBytes("MyNotes.txt"), std::string("kept"));
    }

    void aFailedSaveShowsTheErrorDialogAndOkCarriesOn()
    {
        Window w;
        // A directory under the journal's name cannot be opened for writing, whatever rights the
        // user running the tests has.
        std::filesystem::create_directory("MyNotes.txt");
        w.type(QStringLiteral("Buy milk"));
        QString title, text;
        QMessageBox::Icon icon {};
        QMessageBox::StandardButtons buttons;
        bool okIsDefault = false, cancelIsEscape = false;
        // Set up before the click, because the click does not return until the box is closed. The
        // lambda only copies values out: a failing QCOMPARE in here would return from the lambda
        // alone and leave the box open, so the comparisons wait until after the click.
        whenBoxShows([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            okIsDefault = box->defaultButton() == box->button(QMessageBox::Ok);
            cancelIsEscape = box->escapeButton() == box->button(QMessageBox::Cancel);
            QTest::keyClick(box, Qt::Key_Return);
        });
        w.click("Button1");
        QCOMPARE(title, QStringLiteral("test_window"));
        QCOMPARE(text, accessDeniedText);
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(okIsDefault);
        QVERIFY(cancelIsEscape);

        // Nothing was lost and the window still works.
        QCOMPARE(w.memo()->text(), QStringLiteral("Buy milk"));
        std::filesystem::remove("MyNotes.txt");
        w.click("Button1");
        QCOMPARE(fileBytes("MyNotes.txt"), std::string("2012-6-15(friday)9:5  Buy milk\r\n"));
        QCOMPARE(w.memo()->text(), QString());
    }

    void errorDialogText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        const QString tail = QStringLiteral(
            "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
        // "Disk Full" gains a full stop, "Ends." does not get a second one, and an empty message
        // gets none at all, so its text begins with the two line breaks.
        QTest::newRow("full stop added") << "Disk Full" << QStringLiteral("Disk Full.") + tail;
        QTest::newRow("full stop kept") << "Ends." << QStringLiteral("Ends.") + tail;
        QTest::newRow("empty") << "" << tail;
    }
    void errorDialogText()
    {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(ErrorDialog::textFor(message), text);
    }

    // Cancel, Escape and closing the box each end the process at once with status 0.
    void anyAnswerButOkEndsTheProcessWithStatusZero_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    void anyAnswerButOkEndsTheProcessWithStatusZero()
    {
        QFETCH(QString, answer);
        QProcess child;
        // The child gets a copy of the whole environment plus the answer, as it still needs the
        // display settings to open a window.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLOMAT_TEST_ANSWER"), answer);
        child.setProcessEnvironment(environment);
        // Runs this same executable without arguments; the variable alone makes main() take the
        // child's path.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // The answer was given, and nothing ran after it.
        QVERIFY(child.readAllStandardError().trimmed().endsWith("dialog answered"));
        // A child that outlived the answer would return 3.
        QCOMPARE(child.exitCode(), 0);
    }

    // Last: closing the window ends the event loop, and with it the program, with status 0.
    void closingTheWindowEndsTheProgramWithStatusZero()
    {
        Window w;
        w.type(QStringLiteral("not saved"));
        // Fires once exec() is running, since a close before that would have no event loop to end.
        QTimer::singleShot(0, &w.form, [&w] { w.form.close(); });
        // Ends a loop that the close failed to end, so the test fails with 99 after ten seconds
        // instead of hanging. With the form as context, the timer is dropped if the form goes
        // first.
        QTimer::singleShot(10000, &w.form, [] { QCoreApplication::exit(99); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(fileBytes("MyNotes.txt"), std::string("<missing>"));
    }

private:
    std::optional<TestEnvironment> environment_;
};

namespace {

// The child of anyAnswerButOkEndsTheProcessWithStatusZero: a failed save, answered as told.
// Returning from the click at all means the answer did not end the process.
int answerErrorDialogInChild(const QString& answer)
{
    // init() does not run in the child, so it needs a scratch directory of its own.
    const ScratchDirectory scratch;
    std::filesystem::create_directory("MyNotes.txt");
    Window w;
    w.type(QStringLiteral("Buy milk"));
    whenBoxShows([answer](QMessageBox* box) {
        // Written before the answer is given, because the process is expected to end inside it.
        // The parent looks for this as the last line.
        std::fputs("dialog answered\n", stderr);
        if (answer == QLatin1String("cancel"))
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        else if (answer == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
    });
    w.click("Button1");
    std::fputs("the program went on\n", stderr);
    return 3;
}

} // namespace

int main(int argc, char* argv[])
{
    // Needed on both paths, as the child opens widgets too.
    QApplication application(argc, argv);
    // Unset and empty count the same: both mean a normal test run.
    const QString answer = qEnvironmentVariable("QUILLOMAT_TEST_ANSWER");
    if (!answer.isEmpty())
        return answerErrorDialogInChild(answer);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
