/*
 * Checks that an open journal view keeps up with changes made to MyNotes.txt from outside. A test
 * writes the file, opens the view with Button5, changes the file by a shell command or a second
 * JournalFile, and waits with QTRY_ macros, which run the event loop that brings the change in.
 * The file name is relative, so the shell finds the same file as the test. Where nothing may
 * happen, a fixed wait of 300 ms stands in for the condition.
 */
#include "journal/store/JournalFile.h"
#include "reader/JournalView.h"
#include "reader/JournalViewModel.h"
#include "tests/ui/WindowFixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QtTest>

#include <cstdlib>
#include <string>

namespace {

// Passes the length along, so a zero byte would not cut the text short.
QString shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Numbers run from first to first + count - 1: entries(60, 20) gives entries 60 to 79. Each line
// ends in CR LF, so a view of n entries has n + 1 rows, the last one empty.
std::string entries(int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += "2012-6-15(friday)9:5  entry " + std::to_string(i) + "\r\n";
    return text;
}

// Another process does it, as a shell's >> or a script would.
void shell(const std::string& command) { QCOMPARE(std::system(command.c_str()), 0); }

// The note in the view's corner, when it shows.
QString cornerNote(JournalView* view)
{
    // A label that exists but is hidden does not count; with none visible the result is an empty
    // string.
    for (const QLabel* label : view->viewport()->findChildren<QLabel*>()) {
        if (label->isVisible())
            return label->text();
    }
    return {};
}

} // namespace

class FollowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { environment_.emplace(); }
    void cleanup() { environment_.reset(); }

    void anAppendShowsAndTheCursorAtTheEndFollowsIt()
    {
        writeFileBytes("MyNotes.txt", entries(0, 30));
        Window w;
        w.click("Button5");
        JournalView* view = w.memo()->journalView();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        // 30 entries fill rows 0 to 29, so the end of the text is the empty row 30.
        QCOMPARE(view->cursorPosition(), (JournalView::Position { 30, 0 }));
        // The doubled backslashes leave \r\n for the shell's printf, which turns them into the two
        // bytes.
        shell("printf '2012-6-15(friday)9:6  appended\\r\\n' >> MyNotes.txt");
        QTRY_COMPARE(view->rowCount(), 32U);
        QCOMPARE(view->text(), shown(entries(0, 30) + "2012-6-15(friday)9:6  appended\r\n"));
        QCOMPARE(view->cursorPosition(), (JournalView::Position { 31, 0 }));
        // Following must move the cursor along, not stretch a selection from its old place.
        QVERIFY(!view->model().hasSelection());
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    }

    void elsewhereTheViewStaysWhereItIsAndTheScrollBarGrows()
    {
        writeFileBytes("MyNotes.txt", entries(0, 60));
        Window w;
        w.click("Button5");
        JournalView* view = w.memo()->journalView();
        view->select({ 20, 3 }, { 21, 5 });
        const std::size_t top = view->topRow();
        const int maximum = view->verticalScrollBar()->maximum();
        // Here the line breaks are real bytes inside the quotes, and '%s' passes them on
        // unchanged.
        shell("printf '%s' '" + entries(60, 20) + "' >> MyNotes.txt");
        QTRY_COMPARE(view->rowCount(), 81U);
        QCOMPARE(view->anchorPosition(), (JournalView::Position { 20, 3 }));
        QCOMPARE(view->cursorPosition(), (JournalView::Position { 21, 5 }));
        QCOMPARE(view->topRow(), top);
        // One step of the scroll bar is one row: 20 new entries add 20 to the maximum.
        QCOMPARE(view->verticalScrollBar()->maximum(), maximum + 20);
        QCOMPARE(view->text(), shown(entries(0, 80)));
    }

    void onlyWholeLinesShow()
    {
        writeFileBytes("MyNotes.txt", entries(0, 2));
        Window w;
        w.click("Button5");
        JournalView* view = w.memo()->journalView();
        shell("printf '2012-6-15(friday)9:7  half' >> MyNotes.txt");
        // Give the change time to arrive: nothing of the partial line may show.
        QTest::qWait(300);
        QCOMPARE(view->text(), shown(entries(0, 2)));
        // The rest of the line completes it, and both halves must show as one entry.
        shell("printf ' written\\r\\n' >> MyNotes.txt");
        QTRY_COMPARE(view->text(), shown(entries(0, 2) + "2012-6-15(friday)9:7  half written\r\n"));
    }

    void aSaveFromAnotherWindowShows()
    {
        writeFileBytes("MyNotes.txt", entries(0, 2));
        Window w;
        w.click("Button5");
        {
            // The inner scope destroys this second handle before the wait begins.
            auto other = journal::JournalFile::openForAppend();
            other.appendEntry({ "2012-6-15(friday)10:0  ", "from the other window", "\r\n" });
        }
        QTRY_COMPARE(w.memo()->journalView()->text(),
            shown(entries(0, 2) + "2012-6-15(friday)10:0  from the other window\r\n"));
    }

    void aTruncatedOrReplacedJournalIsReadAgain_data()
    {
        QTest::addColumn<QString>("command");
        // The rows differ in what happens to the file: the first empties it in place, the second
        // puts another file under its name, and the third leaves the name missing for a moment.
        QTest::newRow("truncated and written anew") << "printf 'new\\r\\n' > MyNotes.txt";
        QTest::newRow("replaced by a rename") << "printf 'new\\r\\n' > other && mv other MyNotes.txt";
        QTest::newRow("removed and written anew") << "rm MyNotes.txt && printf 'new\\r\\n' > MyNotes.txt";
    }
    void aTruncatedOrReplacedJournalIsReadAgain()
    {
        QFETCH(QString, command);
        writeFileBytes("MyNotes.txt", entries(0, 40));
        Window w;
        w.click("Button5");
        JournalView* view = w.memo()->journalView();
        // The cursor leaves the start first, so that its return to the start can be seen below.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        shell(command.toStdString());
        QTRY_COMPARE(view->text(), QStringLiteral("new\r\n"));
        // Read without waiting: the note must already be up when the new text is.
        QCOMPARE(cornerNote(view), QStringLiteral("Journal changed: read again"));
        QCOMPARE(view->cursorPosition(), (JournalView::Position {}));
        // And it is followed on.
        shell("printf 'more\\r\\n' >> MyNotes.txt");
        QTRY_COMPARE(view->text(), QStringLiteral("new\r\nmore\r\n"));
    }

    void appendsWhileItLoadsAreReadToo()
    {
        // Several megabytes: the load takes many slices, and the appends come meanwhile.
        const std::string big = entries(0, 100000);
        writeFileBytes("MyNotes.txt", big);
        Window w;
        w.click("Button5");
        JournalView* view = w.memo()->journalView();
        // The load must still be running here, or the appends below would test plain following.
        QVERIFY(view->isLoading());
        shell("printf '%s' '" + entries(100000, 3) + "' >> MyNotes.txt");
        // Lets pending events run between the two appends, so that they do not arrive as one
        // change.
        QCoreApplication::processEvents();
        shell("printf '%s' '" + entries(100003, 3) + "' >> MyNotes.txt");
        QTRY_VERIFY(!view->isLoading());
        // 100006 entries and the empty last row.
        QTRY_COMPARE(view->rowCount(), 100007U);
        QCOMPARE(view->text(), shown(big + entries(100000, 6)));
    }

    void closeviewStopsFollowing()
    {
        writeFileBytes("MyNotes.txt", entries(0, 2));
        Window w;
        w.click("Button5");
        w.click("Button5");
        shell("printf 'later\\r\\n' >> MyNotes.txt");
        // Time enough for a change to arrive if the file were still watched.
        QTest::qWait(300);
        QVERIFY(!w.memo()->isShowingJournal());
        QCOMPARE(w.memo()->text(), QString());
    }

private:
    std::optional<TestEnvironment> environment_;
};

QTEST_MAIN(FollowTest)
#include "FollowTest.moc"
