/*
 * Checks the two states of the window, editing and viewing, and the passage between them through
 * Button5. Tests prepare MyNotes.txt, open the view, and compare what the memo shows with the
 * bytes on disk, which viewing must leave as they were. Failed opens and failed reads are brought
 * about with real file system objects, and verifyEditing() states what being back in editing
 * means. The last tests cover copying and the find bar, which exists only while the journal is
 * shown.
 */
#include "reader/JournalView.h"
#include "reader/find/FindBar.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

#include <filesystem>

namespace {

// The second entry runs over two lines, so the text has three lines and an empty last row. "milk"
// occurs once, which the find test relies on.
const std::string twoEntries = "2012-6-15(friday)9:5  Buy milk\r\n2012-6-15(friday)9:5  a\r\nb\r\n";

QString shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Editing as the user sees it.
void verifyEditing(Window& w)
{
    // A check that fails in this helper returns from the helper only: the test is marked as failed
    // but goes on after the call.
    QCOMPARE(w.button("Button5")->text(), QStringLiteral("view"));
    QVERIFY(w.button("Button1")->isEnabled());
    QVERIFY(!w.memo()->isReadOnly());
    QCOMPARE(w.memo()->scrollBars(), TMemo::ScrollStyle::None);
    QVERIFY(!w.memo()->isShowingJournal());
    QVERIFY(w.form.ViewReady);
    // No scroll bar left over from viewing, and no room kept for one.
    QPlainTextEdit* editor = w.memo()->editor();
    QVERIFY(!editor->verticalScrollBar()->isVisible());
    // Equal widths mean that the viewport reaches the full inner width of the editor; a hidden bar
    // with its room still reserved would make it narrower.
    QCOMPARE(editor->viewport()->width(), editor->contentsRect().width());
}

} // namespace

class ViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { environment_.emplace(); }
    void cleanup() { environment_.reset(); }

    void viewShowsTheWholeJournalReadOnlyFromItsStart()
    {
        writeFileBytes("MyNotes.txt", twoEntries);
        Window w;
        // Typed first to show that the journal takes the note's place, and that closeview does not
        // bring the note back.
        w.type(QStringLiteral("unsaved"));
        const int size = w.memo()->fontSize();
        w.click("Button5");
        QCOMPARE(w.button("Button5")->text(), QStringLiteral("closeview"));
        QVERIFY(!w.button("Button1")->isEnabled());
        QVERIFY(w.memo()->isReadOnly());
        QCOMPARE(w.memo()->scrollBars(), TMemo::ScrollStyle::Vertical);
        QCOMPARE(w.memo()->journalView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.memo()->journalView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(w.memo()->isShowingJournal());
        QCOMPARE(w.memo()->text(), shown(twoEntries));
        QCOMPARE(w.memo()->journalView()->cursorPosition(), JournalView::Position {});
        QCOMPARE(w.memo()->journalView()->topRow(), 0U);
        // ViewReady is true while the next click on Button5 would open the view, and false while
        // it would close it.
        QVERIFY(!w.form.ViewReady);
        QVERIFY(w.memo()->wordWrap());
        QCOMPARE(w.memo()->fontSize(), size);
        QCOMPARE(w.memo()->journalView()->font(), w.memo()->editor()->font());
        QCOMPARE(w.memo()->journalView()->palette().color(QPalette::Base), QColor(0, 0, 255));
        // Opening the view must not write, not even the unsaved note.
        QCOMPARE(fileBytes("MyNotes.txt"), twoEntries);

        // The unsaved note is gone for good: closeview gives an empty editor.
        w.click("Button5");
        verifyEditing(w);
        QCOMPARE(w.memo()->text(), QString());
        QCOMPARE(fileBytes("MyNotes.txt"), twoEntries);
    }

    void viewKeepsTheKeyboardInTheMemo()
    {
        writeFileBytes("MyNotes.txt", twoEntries);
        Window w;
        QCOMPARE(QApplication::focusWidget(), w.memo()->editor());
        // Calls click() on the button instead of sending a mouse click, so no mouse press can move
        // the focus. Any change seen here comes from the switch between editor and view.
        w.button("Button5")->click();
        QCOMPARE(QApplication::focusWidget(), w.memo()->journalView());
        w.button("Button5")->click();
        QCOMPARE(QApplication::focusWidget(), w.memo()->editor());
    }

    void viewingAMissingJournalCreatesItEmpty()
    {
        Window w;
        w.click("Button5");
        // The file now exists with no bytes in it, and the window is viewing as usual, only with
        // nothing to show.
        QCOMPARE(fileBytes("MyNotes.txt"), std::string());
        QCOMPARE(w.memo()->text(), QString());
        QCOMPARE(w.button("Button5")->text(), QStringLiteral("closeview"));
        QVERIFY(!w.button("Button1")->isEnabled());
    }

    void closeviewTouchesNoFile()
    {
        writeFileBytes("MyNotes.txt", twoEntries);
        Window w;
        w.click("Button5");
        // With the file gone, a closeview that opened the journal again would create it anew, and
        // the last check would find it.
        std::filesystem::remove("MyNotes.txt");
        w.click("Button5");
        verifyEditing(w);
        QVERIFY(!std::filesystem::exists("MyNotes.txt"));
    }

    void theViewIsReadOnly()
    {
        writeFileBytes("MyNotes.txt", twoEntries);
        Window w;
        w.click("Button5");
        auto* view = w.memo()->journalView();
        view->setFocus();
        // Characters, Return, Backspace and paste are different ways into a text widget, so each
        // is tried.
        QTest::keyClicks(view, QStringLiteral("xyz"));
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.memo()->text(), shown(twoEntries));
    }

    void aFailedOpenChangesNothing()
    {
        // A directory under the journal's name cannot be opened as a journal, whoever runs the
        // test; permission bits would not stop root.
        std::filesystem::create_directory("MyNotes.txt");
        Window w;
        w.type(QStringLiteral("typed"));
        const QString text = boxTextDuring([&] { w.click("Button5"); });
        QVERIFY(text.startsWith(QStringLiteral("Access denied.\n\n")));
        // The open comes before any change to the window, so a failure leaves both the controls
        // and the typed note alone.
        verifyEditing(w);
        QCOMPARE(w.memo()->text(), QStringLiteral("typed"));
    }

    void aFailedReadLeavesTheHalfDoneStateAndTheNextClickStartsAgain()
    {
        // A sysfs attribute that cannot be read (no autosuspend delay is set) opens as a
        // regular file of 4096 bytes and fails its first read with EIO: a real read failure.
        const char* const unreadable = "/sys/devices/software/power/autosuspend_delay_ms";
        // Skipped, not failed, where the kernel does not offer the attribute, since the read error
        // cannot be produced there.
        if (!std::filesystem::exists(unreadable))
            QSKIP("this kernel has no sysfs attribute that fails to read");
        // The link lets the journal's fixed name lead to the attribute.
        std::filesystem::create_symlink(unreadable, "MyNotes.txt");
        Window w;
        w.type(QStringLiteral("typed"));
        const QString text = boxTextDuring([&] { w.click("Button5"); });
        QCOMPARE(text,
            QStringLiteral("Unknown Run-Time error : 005.\n\nPress OK to ignore and risk data corruption.\n"
                           "Press Cancel to kill the program."));
        // Button1, the read-only state and the scroll bar have already changed when the read
        // fails. The text, the caption and ViewReady change only after a successful read, so they
        // still have their editing values.
        QVERIFY(!w.button("Button1")->isEnabled());
        QVERIFY(w.memo()->isReadOnly());
        QCOMPARE(w.memo()->scrollBars(), TMemo::ScrollStyle::Vertical);
        QCOMPARE(w.memo()->text(), QStringLiteral("typed"));
        QCOMPARE(w.button("Button5")->text(), QStringLiteral("view"));
        QVERIFY(w.form.ViewReady);

        // Removes the link, not its target. Without this, writeFileBytes() would write through the
        // link.
        std::filesystem::remove("MyNotes.txt");
        writeFileBytes("MyNotes.txt", twoEntries);
        // ViewReady is still true, so this click opens the view again instead of closing one.
        w.click("Button5");
        QCOMPARE(w.button("Button5")->text(), QStringLiteral("closeview"));
        QCOMPARE(w.memo()->text(), shown(twoEntries));
    }

    void whatTheViewShows_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<QString>("text");
        // The literal is split after \x1a because a hex escape takes in all hex digits that
        // follow, and the 2012 of the stamp would become part of it.
        QTest::newRow("Ctrl-Z ends the text") << QByteArray("a\r\n\x1a"
                                                            "2012-6-15(friday)9:5  later\r\n")
                                              << QStringLiteral("a\r\n");
        // The bytes ff and fe give one replacement character each, while e2 82, the start of an
        // unfinished three-byte character, gives a single one for both.
        QTest::newRow("invalid UTF-8") << QByteArray("ok \xff\xfe then \xe2\x82 end")
                                       << QStringLiteral("ok \ufffd\ufffd then \ufffd end");
        // The length 12 is given because QByteArray would otherwise stop at the zero byte: 6 + 1 +
        // 5. The byte is shown as the visible symbol U+2400.
        QTest::newRow("byte 0") << QByteArray("before\0after", 12) << QStringLiteral("before\u2400after");
        // In the memo's text each kind of line break reads as CR LF; the file keeps its own.
        QTest::newRow("lone LF and CR")
            << QByteArray("one\ntwo\rthree\r\n") << QStringLiteral("one\r\ntwo\r\nthree\r\n");
    }
    void whatTheViewShows()
    {
        QFETCH(QByteArray, journal);
        QFETCH(QString, text);
        writeFileBytes("MyNotes.txt", journal.toStdString());
        Window w;
        w.click("Button5");
        QCOMPARE(w.memo()->text(), text);
        QCOMPARE(fileBytes("MyNotes.txt"), journal.toStdString());
    }

    void selectAllAndCopyGiveTheJournalWithItsLineBreaks()
    {
        // Mixes CR LF, a lone LF and a lone CR, and ends without a line break.
        const std::string journal = twoEntries + "hand\nedited\rlines";
        writeFileBytes("MyNotes.txt", journal);
        Window w;
        w.click("Button5");
        auto* view = w.memo()->journalView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // The copy must carry the breaks as they stand in the file, unlike text(), which gives CR
        // LF for each.
        QCOMPARE(QGuiApplication::clipboard()->text(), shown(journal));
    }

    void findBarLiesOverTheViewAndGoesWithIt()
    {
        writeFileBytes("MyNotes.txt", twoEntries);
        Window w;
        QTest::keyClick(w.memo()->editor(), Qt::Key_F, Qt::ControlModifier);
        // While editing there is no journal to search, so Ctrl+F makes no bar.
        QCOMPARE(w.memo()->findBar(), nullptr);
        w.click("Button5");
        w.memo()->journalView()->setFocus();
        // Positions are kept by object name. A new direct child of the window would find no entry
        // and be compared with a null rectangle, so the bar cannot be added there unnoticed.
        QMap<QString, QRect> before;
        for (const QWidget* control : w.form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            before[control->objectName()] = control->geometry();
        QTest::keyClick(w.memo()->journalView(), Qt::Key_F, Qt::ControlModifier);
        FindBar* bar = w.memo()->findBar();
        QVERIFY(bar && bar->isVisible());
        // Inside the memo: no control of the window moves, none is covered.
        for (const QWidget* control : w.form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QCOMPARE(control->geometry(), before.value(control->objectName()));
        QVERIFY(w.memo()->rect().contains(bar->geometry()));
        // Upper case on purpose: the search must find "milk" regardless of case, and the selection
        // gives the journal's own spelling.
        QTest::keyClicks(bar->field(), QStringLiteral("MILK"));
        QTRY_COMPARE(w.memo()->journalView()->selectedText(), QStringLiteral("milk"));
        QTRY_COMPARE(bar->resultText(), QStringLiteral("1 of 1"));
        w.click("Button5");
        // Closing the view takes the bar with it, so no pointer to it may be used after this
        // click.
        QCOMPARE(w.memo()->findBar(), nullptr);
        verifyEditing(w);
    }

    void findOpensFromAnyControlOfTheWindowWhileViewing()
    {
        writeFileBytes("MyNotes.txt", twoEntries);
        Window w;
        w.button("Button2")->setFocus();
        QTest::keyClick(w.button("Button2"), Qt::Key_F, Qt::ControlModifier);
        // The shortcut works from a button too, but not before the journal is shown.
        QCOMPARE(w.memo()->findBar(), nullptr);
        w.click("Button5");
        // The keyboard is with the button just clicked, as after a click with the mouse.
        w.button("Button5")->setFocus();
        QTest::keyClick(w.button("Button5"), Qt::Key_F, Qt::ControlModifier);
        FindBar* bar = w.memo()->findBar();
        QVERIFY(bar && bar->isVisible());
        // The field takes the focus from the button, so typing can start at once.
        QVERIFY(bar->field()->hasFocus());
    }

private:
    std::optional<TestEnvironment> environment_;
};

QTEST_MAIN(ViewTest)
#include "ViewTest.moc"
