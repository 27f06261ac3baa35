/*
 * Drives the journal's find bar through real key presses, clicks and pastes, and checks what a
 * user would see: the selection, the result text, the highlights, the focus and the scroll bar
 * ticks. Most tests build a Viewing over a small journal, open the bar, type a query and compare
 * caret positions with columns worked out from the journal text. Other tests swap in a long
 * journal that arrives in slices, so that the query is typed while loading still goes on. Those
 * tests depend on the order of steps: show the journal, focus the view, press Ctrl+F, type, and
 * only then let events run.
 */
#include "reader/find/FindBar.h"
#include "journal/read/JournalIndex.h"
#include "reader/JournalView.h"
#include "reader/find/MatchMarks.h"
#include "tests/reader/find/FindViewing.h"
#include "tests/support/ProjectFonts.h"
#include "toolkit/TMemo.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

using Position = JournalView::Position;
using Span = std::pair<Position, Position>;

// "milk" in three spellings on rows 1, 2 and 4.
const std::string shopping = "2012-6-15(friday)9:5  bread\r\n"
                             "2012-6-15(friday)9:5  Buy MILK and eggs\r\n"
                             "2012-6-15(friday)9:6  milk again, Milk\r\n"
                             "2012-6-15(friday)9:7  nothing\r\n"
                             "2012-6-15(friday)9:8  last milk\r\n";

std::string numberedLines(int count, int special)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + (i == special ? " needle" : "") + "\r\n";
    return text;
}

// Forty slices of dull entries and a needle at the end.
std::unique_ptr<journal::ByteSource> slowJournal()
{
    // The size is tested before each append, so the dull part reaches 40 slices and overshoots by
    // less than one line. The needle comes after all of it, so a search can't find it until the
    // last of the journal has arrived.
    std::string journal;
    while (journal.size() < 40 * journal::JournalIndex::sliceBytes)
        journal += "2012-6-15(friday)9:5  a note of no interest\r\n";
    return std::make_unique<SlowBytes>(journal + "2012-6-15(friday)9:6  the needle\r\n");
}

// Looks the label up by its accessible name among all descendants of the viewport. There is no
// return after the loop because qFatal ends the program, so callers need no null check.
const QLabel* findLoadingNote(const JournalView* view)
{
    for (const QLabel* label : view->viewport()->findChildren<QLabel*>()) {
        if (label->accessibleName() == QStringLiteral("Loading journal"))
            return label;
    }
    qFatal("no loading note");
}

// Adds the selected text to the shared fixture, since what is selected in the view is how most
// tests tell which match was found.
struct Viewing : FindViewing {
    using FindViewing::FindViewing;
    QString selected() const { return view()->selectedText(); }
};

} // namespace

// Qt Test calls each private slot as a test of its own, except initTestCase, which runs first, and
// the slots ending in _data, which supply rows to the test of the same name. A new test needs only
// a new slot here.
class FindBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // If this fails, Qt Test runs none of the other tests. Text widths and row heights depend on
    // the font, so the geometry checks further down mean little with other families installed. The
    // lists are joined into one string so that a failure prints the names.
    void initTestCase()
    {
        QCOMPARE(installedFontFamilies().join(QLatin1String(", ")),
            projectFontFamilies().join(QLatin1String(", ")));
    }

    // Goes through one memo's life: editing, viewing a journal, then cleared back to editing. The
    // bar must exist only in the middle stage, so findBar() is null before and after it.
    void ctrlFOpensTheBarOnlyWhileViewing()
    {
        TMemo memo;
        memo.resize(332, 207);
        memo.show();
        QApplication::setActiveWindow(&memo);
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks below need the window active first.
        QVERIFY(QTest::qWaitForWindowActive(&memo));
        memo.editor()->setFocus();
        QTest::keyClicks(memo.editor(), QStringLiteral("note"));
        // While editing, neither Ctrl+F nor F3 may create a bar, take the focus or leave a
        // character in the text, which is why the text is compared with "note" afterwards.
        QTest::keyClick(memo.editor(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(memo.editor(), Qt::Key_F3);
        QCOMPARE(memo.findBar(), nullptr);
        QCOMPARE(QApplication::focusWidget(), memo.editor());
        QCOMPARE(memo.text(), QStringLiteral("note"));

        memo.setJournalText(shopping);
        QCOMPARE(QApplication::focusWidget(), memo.journalView());
        // Taken before the bar opens, to show later that the bar lies over the view and doesn't
        // push it into a new layout.
        const QRect viewGeometry = memo.journalView()->geometry();
        QTest::keyClick(memo.journalView(), Qt::Key_F, Qt::ControlModifier);
        FindBar* bar = memo.findBar();
        // QVERIFY leaves the test on failure, so a missing bar stops here and isn't dereferenced
        // below.
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar->field());
        QCOMPARE(bar->field()->accessibleName(), QStringLiteral("Find in journal"));
        // The toggles are small buttons that say what they do to the mouse and to screen
        // readers.
        const std::vector<std::tuple<QToolButton*, QString, QString>> toggles {
            { bar->matchCaseButton(), QStringLiteral("Aa"), QStringLiteral("Match case") },
            { bar->wholeWordsButton(), QStringLiteral("W"), QStringLiteral("Whole words") },
            { bar->diacriticsButton(), QStringLiteral("\u00e4"), QStringLiteral("Match diacritics") }
        };
        // One letter for each toggle, in the order of the list above: Alt+C, Alt+W, Alt+D. Keep
        // the two in step when a toggle is added or moved.
        const QString keys = QStringLiteral("CWD");
        for (int i = 0; i < 3; ++i) {
            const auto& [button, text, name] = toggles[static_cast<std::size_t>(i)];
            QCOMPARE(button->text(), text);
            QCOMPARE(button->accessibleName(), name);
            // The shortcut in the tooltip is built as native text, because its spelling differs
            // between platforms.
            QCOMPARE(button->toolTip(),
                QStringLiteral("%1 (%2)").arg(name,
                    QKeySequence(Qt::ALT | Qt::Key(keys[i].unicode())).toString(QKeySequence::NativeText)));
            QVERIFY(button->isCheckable());
            QVERIFY(!button->isChecked());
        }
        // Over the bottom of the text, inside the frame and left of the scroll bar; the view
        // keeps its place and size.
        QCOMPARE(memo.journalView()->geometry(), viewGeometry);
        const QWidget* viewport = memo.journalView()->viewport();
        // The viewport is mapped into the memo's coordinates, since the bar is a child of the memo
        // and its geometry is given in those.
        const QRect text(viewport->mapTo(&memo, QPoint(0, 0)), viewport->size());
        // QRect::bottom() is top + height - 1, hence the + 1. With a text area from 10 to 109 and
        // a bar 30 high, the bar starts at 109 + 1 - 30 = 80 and ends at 109, flush with the text.
        QCOMPARE(bar->geometry(),
            QRect(text.left(), text.bottom() + 1 - bar->height(), text.width(), bar->height()));
        QCOMPARE(bar->parentWidget(), &memo);

        // The view's font is not the bar's.
        const QFont barFont = bar->font();
        memo.setFontSize(30);
        QCOMPARE(bar->font(), barFont);
        QCOMPARE(bar->field()->font(), QApplication::font());

        // Clearing ends the viewing, and the bar goes with it. The local bar pointer must not be
        // used from here on.
        memo.clear();
        QCOMPARE(memo.findBar(), nullptr);
        memo.editor()->setFocus();
        QTest::keyClick(memo.editor(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(memo.findBar(), nullptr);
    }

    // Each entry's text starts at column 22, after the date, the time and two spaces. "Buy " takes
    // four more, so MILK starts at column 26 and, with two letters typed, the caret stands at 28.
    void typingSelectsTheFirstMatchFromTheCursorWhateverItsCase()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("mi"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 26 }));
        QCOMPARE(v.view()->cursorPosition(), (Position { 1, 28 }));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        // A longer query keeps the match while it still fits.
        v.type(QStringLiteral("lk"));
        // The longer query is tried from the start of the current match, not from the caret. A
        // search from column 28 would have passed this MILK and gone on to row 2, giving "2 of 4".
        QCOMPARE(v.selected(), QStringLiteral("MILK"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 26 }));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        QVERIFY(!v.bar()->isWarning());
        // The keyboard stays in the field.
        QCOMPARE(QApplication::focusWidget(), v.bar()->field());
    }

    void typingStartsFromTheCursor()
    {
        Viewing v(shopping);
        // Equal ends place the caret without selecting anything. Row 3 has no milk, so the search
        // goes down to row 4, the fourth match, and not back to the first one in the journal.
        v.view()->select({ 3, 0 }, { 3, 0 });
        v.openBar();
        v.type(QStringLiteral("milk"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 4, 27 }));
        QCOMPARE(v.result(), QStringLiteral("4 of 4"));
    }

    void enterF3AndShiftF3MoveAndTheBarSaysWhenTheSearchWrapped()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("milk"));
        QLineEdit* field = v.bar()->field();
        // A failing QCOMPARE in a lambda returns from the lambda only. The test is still marked as
        // failed, but the key presses after it go on.
        const auto expect = [&](Position anchor, const char* text, const char* result) {
            QCOMPARE(v.view()->anchorPosition(), anchor);
            QCOMPARE(v.selected(), QString::fromUtf8(text));
            QCOMPARE(v.result(), QString::fromUtf8(result));
        };
        expect({ 1, 26 }, "MILK", "1 of 4");
        // Return, F3 and the keypad's Enter all step forward. The query already stands on match 1,
        // so the first press goes to match 2 and doesn't find the same one again.
        v.key(field, Qt::Key_Return);
        expect({ 2, 22 }, "milk", "2 of 4");
        v.key(field, Qt::Key_F3);
        expect({ 2, 34 }, "Milk", "3 of 4");
        v.key(field, Qt::Key_Enter, Qt::KeypadModifier);
        expect({ 4, 27 }, "milk", "4 of 4");
        // From the last match the search goes on at the top, and the result says so. Shift+F3 then
        // wraps the other way, from the first match to the last.
        v.key(field, Qt::Key_F3);
        expect({ 1, 26 }, "MILK", "Wrapped, 1 of 4");
        v.key(field, Qt::Key_F3, Qt::ShiftModifier);
        expect({ 4, 27 }, "milk", "Wrapped, 4 of 4");
        v.key(field, Qt::Key_Return, Qt::ShiftModifier);
        // A step that doesn't pass an end drops the word "Wrapped", so the note belongs to the
        // latest step and doesn't stick.
        expect({ 2, 34 }, "Milk", "3 of 4");
        // F3 in the view goes on from the match too.
        v.key(field, Qt::Key_Escape);
        // Escape has closed the bar with match 3 selected. F3 in the view moves on to match 4 and
        // brings the bar back, as the last check shows.
        v.key(v.view(), Qt::Key_F3);
        expect({ 4, 27 }, "milk", "4 of 4");
        QVERIFY(v.bar()->isVisible());
    }

    void noMatchesTurnsTheFieldToAWarning()
    {
        Viewing v(shopping);
        v.openBar();
        // Three states in turn: a query that matches nothing, one that matches, and an empty one.
        // Only the first is a warning; an empty query shows no result at all.
        v.type(QStringLiteral("milkshake"));
        QCOMPARE(v.result(), QStringLiteral("No matches"));
        QVERIFY(v.bar()->isWarning());
        // The failure is put in words for screen readers too, since the field's warning look says
        // nothing to them.
        QCOMPARE(v.bar()->field()->accessibleDescription(), QStringLiteral("No matches"));
        QCOMPARE(v.view()->highlightedMatches(), std::vector<Span>());
        // Five backspaces take "shake" off and leave "milk". The four in the next loop empty the
        // field.
        for (int i = 0; i < 5; ++i)
            v.key(v.bar()->field(), Qt::Key_Backspace);
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        QVERIFY(!v.bar()->isWarning());
        for (int i = 0; i < 4; ++i)
            v.key(v.bar()->field(), Qt::Key_Backspace);
        QCOMPARE(v.result(), QString());
        QVERIFY(!v.bar()->isWarning());
        QCOMPARE(v.view()->highlightedMatches(), std::vector<Span>());
    }

    void everyMatchOnScreenIsHighlighted()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("milk"));
        // A span's end is one past its last letter: MILK covers columns 26 to 29 and so ends at
        // 30.
        const std::vector<Span> all { { { 1, 26 }, { 1, 30 } }, { { 2, 22 }, { 2, 26 } },
            { { 2, 34 }, { 2, 38 } }, { { 4, 27 }, { 4, 31 } } };
        QCOMPARE(v.view()->highlightedMatches(), all);
        // Escape takes the highlights away; the bar brings them back.
        v.key(v.bar()->field(), Qt::Key_Escape);
        QCOMPARE(v.view()->highlightedMatches(), std::vector<Span>());
        v.openBar();
        QCOMPARE(v.view()->highlightedMatches(), all);
    }

    void escapeGivesTheViewTheKeyboardWithTheMatchSelected()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("milk"));
        v.key(v.bar()->field(), Qt::Key_Escape);
        QVERIFY(!v.bar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), v.view());
        QCOMPARE(v.selected(), QStringLiteral("MILK"));
        v.key(v.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("MILK"));
        // The match is selected with its anchor at the start and the caret at the end, so
        // Shift+Right twice adds the two characters after it, a space and the "a" of "and". With
        // the ends swapped it would shrink the selection.
        v.key(v.view(), Qt::Key_Right, Qt::ShiftModifier);
        v.key(v.view(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(v.selected(), QStringLiteral("MILK a"));
        // Escape in the view closes a bar left open there.
        v.openBar();
        v.view()->setFocus();
        QVERIFY(v.bar()->isVisible());
        v.key(v.view(), Qt::Key_Escape);
        QVERIFY(!v.bar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), v.view());
        QCOMPARE(v.selected(), QStringLiteral("MILK a"));
    }

    // The first reopening could take "eggs" from the selection in the view as well as from memory.
    // The second comes after the journal was cleared and shown again with nothing selected, so
    // there the query and the case toggle can come only from what was remembered.
    void theBarKeepsTheLastSearchOfTheRunSelected()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("eggs"));
        v.bar()->matchCaseButton()->setChecked(true);
        v.key(v.bar()->field(), Qt::Key_Escape);
        v.openBar();
        QCOMPARE(v.bar()->field()->selectedText(), QStringLiteral("eggs"));
        v.memo.clear();
        QCOMPARE(v.memo.findBar(), nullptr);
        v.memo.setJournalText(shopping);
        v.view()->setFocus();
        v.openBar();
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("eggs"));
        QCOMPARE(v.bar()->field()->selectedText(), QStringLiteral("eggs"));
        QVERIFY(v.bar()->matchCase());
        QCOMPARE(QApplication::focusWidget(), v.bar()->field());
        // Typing replaces the selected query.
        v.type(QStringLiteral("bread"));
        // Match case is still on from before, so this also shows that a lower-case query finds the
        // lower-case word under it.
        QCOMPARE(v.selected(), QStringLiteral("bread"));
    }

    // Ignoring case, "Milk" fits all four and takes MILK on row 1. With Match case on only column
    // 34 of row 2 fits, so the selection has to move there. Switched off again, the selection
    // stays where it is and is now the third of four.
    void matchCaseFindsOnlyTheSpellingTyped()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("Milk"));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        v.key(v.bar()->field(), Qt::Key_C, Qt::AltModifier);
        // A mnemonic clicks its button a moment later, as the button shows being pressed.
        QTRY_VERIFY(v.bar()->matchCase());
        v.settle();
        QCOMPARE(QApplication::focusWidget(), v.bar()->field());
        QCOMPARE(v.selected(), QStringLiteral("Milk"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 2, 34 }));
        QCOMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.view()->highlightedMatches(), (std::vector<Span> { { { 2, 34 }, { 2, 38 } } }));
        v.bar()->matchCaseButton()->setChecked(false);
        v.settle();
        QCOMPARE(v.result(), QStringLiteral("3 of 4"));
    }

    // The query runs from the last letter of the first word over the space into the second, so an
    // accented Latin letter and a Greek one must both match their capitals in a single hit.
    void caseIsIgnoredInEveryScript()
    {
        Viewing v(QStringLiteral("Caf\u00c9 \u03a9mega\r\n").toStdString());
        v.openBar();
        v.type(QStringLiteral("\u00e9 \u03c9"));
        QCOMPARE(v.selected(), QStringLiteral("\u00c9 \u03a9"));
    }

    void aMatchOffScreenShowsWithLinesAboveIt()
    {
        Viewing v(numberedLines(200, 150));
        v.openBar();
        v.type(QStringLiteral("needle"));
        QCOMPARE(v.view()->anchorPosition().row, 150U);
        // Row 150 is shown with three rows above it: 150 - 3 = 147.
        QCOMPARE(v.view()->topRow(), 147U);
        // A match already on screen does not scroll.
        v.view()->select({ 150, 0 }, { 150, 0 });
        // The caret stands in front of the needle, so going back wraps round to the same and only
        // match. Its row is on screen already, so the top row must not change.
        v.key(v.bar()->field(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(v.view()->topRow(), 147U);
    }

    void aMatchOnTheLastLineIsNotUnderTheBar()
    {
        Viewing v(numberedLines(200, 199));
        v.openBar();
        v.type(QStringLiteral("needle"));
        QCOMPARE(v.view()->anchorPosition().row, 199U);
        // The cursor's rectangle is in the viewport's coordinates and the bar's position in the
        // memo's, so the bar is mapped into the viewport before the two are compared.
        const QRect cursor = v.view()->cursorRect();
        const QRect bar(v.view()->viewport()->mapFrom(&v.memo, v.bar()->pos()), v.bar()->size());
        QVERIFY2(cursor.bottom() < bar.top(),
            qPrintable(QStringLiteral("cursor %1, bar from %2").arg(cursor.bottom()).arg(bar.top())));
    }

    // Uses QTest's key functions directly, because the point is to have the query in the field
    // before the rest of the journal is read. Anything that runs the event loop between
    // showJournal and the typing could let loading finish early.
    void aSearchWhileTheJournalLoadsGoesOnOverTheWholeOnceLoaded()
    {
        Viewing v("first\r\n");
        std::string journal;
        while (journal.size() < 4 * journal::JournalIndex::sliceBytes)
            journal += "2012-6-15(friday)9:5  a note of no interest\r\n";
        journal += "2012-6-15(friday)9:6  the needle\r\n";
        v.memo.showJournal(std::make_unique<journal::MemoryBytes>(journal));
        v.view()->setFocus();
        // No events until the query is typed: the rest of the journal is still to come.
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        // Typed before the rest arrives: what has arrived is searched at once.
        QTest::keyClicks(v.bar()->field(), QStringLiteral("needle"));
        // Proves that the query was typed in time. Without this check the test could pass with the
        // journal loaded before any search began.
        QVERIFY(v.view()->isLoading());
        QTRY_VERIFY(!v.view()->isLoading());
        QTRY_COMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.selected(), QStringLiteral("needle"));
        // A frequent word counted while loading is counted again over the whole.
        v.view()->select({}, {});
        // The needle is deselected and the query emptied, so that the second round starts from
        // neither of them.
        v.bar()->setQuery(QString());
        v.memo.showJournal(std::make_unique<journal::MemoryBytes>(journal));
        v.view()->setFocus();
        // No events until the query is typed: the rest of the journal is still to come.
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(v.bar()->field(), QStringLiteral("note"));
        QVERIFY(v.view()->isLoading());
        QTRY_VERIFY(!v.view()->isLoading());
        const std::size_t notes
            = journal.size() / std::string("2012-6-15(friday)9:5  a note of no interest\r\n").size();
        // The total is written the way the locale groups digits, as the bar shows it, so a bare
        // number could fail once it passes a thousand.
        QTRY_COMPARE(
            v.result(), QStringLiteral("1 of %1").arg(QLocale().toString(static_cast<qulonglong>(notes))));
    }

    // Every result the bar shows while the journal loads, and whether the field was red.
    void aSearchWhileTheJournalLoadsNeverSaysNoMatches()
    {
        Viewing v("first\r\n");
        v.memo.showJournal(slowJournal());
        v.view()->setFocus();
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        QStringList results;
        bool everRed = false;
        // Records at every change of the result, because a "No matches" or a red field that lasts
        // only a moment would slip between two of the polls below.
        QObject::connect(v.bar(), &FindBar::resultChanged, v.bar(), [&] {
            results.append(v.result());
            everRed = everRed || v.bar()->isWarning();
        });
        QTest::keyClicks(v.bar()->field(), QStringLiteral("needle"));
        QVERIFY(v.view()->isLoading());
        QTRY_COMPARE(v.result(), QStringLiteral("Searching\u2026 0 % loaded"));
        QVERIFY(!v.bar()->isWarning());
        // The loading note stays in sight, above the bar.
        const auto* loading = findLoadingNote(v.view());
        QVERIFY(loading->isVisible());
        // Mapped into the viewport, where the loading note has its geometry, so that the two can
        // be compared.
        const QRect bar(v.view()->viewport()->mapFrom(&v.memo, v.bar()->pos()), v.bar()->size());
        QVERIFY2(loading->geometry().bottom() < bar.top(),
            qPrintable(
                QStringLiteral("note to %1, bar from %2").arg(loading->geometry().bottom()).arg(bar.top())));
        QTRY_COMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.selected(), QStringLiteral("needle"));
        QVERIFY2(!results.contains(QStringLiteral("No matches")), qPrintable(results.join(QLatin1Char('|'))));
        QVERIFY(!everRed);
        // A word that is nowhere: "No matches" only once the whole is known.
        v.memo.showJournal(slowJournal());
        v.view()->setFocus();
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(v.bar()->field(), QStringLiteral("haystack"));
        QTRY_COMPARE(v.result(), QStringLiteral("Searching\u2026 0 % loaded"));
        QVERIFY(v.view()->isLoading());
        // Checked in this order on purpose: once "No matches" is seen, loading must already be
        // over. Waiting for the end of loading first wouldn't show that the verdict held back
        // until then.
        QTRY_COMPARE(v.result(), QStringLiteral("No matches"));
        QVERIFY(!v.view()->isLoading());
        QVERIFY(v.bar()->isWarning());
    }

    // Two ways to leave a search that is still waiting for the journal: close the bar and click,
    // or click in the view with the bar left open.
    void aSearchTheUserLeftNeverMovesTheCaret_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape, then a click") << true;
        QTest::newRow("a click in the view") << false;
    }

    // The needle would be found once the journal is whole, and selecting it then would pull the
    // caret away from where the user has just clicked. Leaving the search must drop it, in both
    // rows of the table.
    void aSearchTheUserLeftNeverMovesTheCaret()
    {
        QFETCH(bool, escape);
        Viewing v("first\r\n");
        v.memo.showJournal(slowJournal());
        v.view()->setFocus();
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(v.bar()->field(), QStringLiteral("needle"));
        QTRY_COMPARE(v.result(), QStringLiteral("Searching\u2026 0 % loaded"));
        if (escape)
            QTest::keyClick(v.bar()->field(), Qt::Key_Escape);
        // Aims at the middle of the character at column 3 of row 1, which lies in the part of the
        // journal that has already arrived.
        const QPoint second = v.view()->rectAt({ 1, 3 }).center();
        QTest::mouseClick(v.view()->viewport(), Qt::LeftButton, Qt::NoModifier, second);
        QCOMPARE(v.view()->cursorPosition(), (Position { 1, 3 }));
        QTRY_VERIFY(!v.view()->isLoading());
        // A late search result would arrive after loading ends, so some time is given for it to do
        // its harm before the caret is checked.
        QTest::qWait(50);
        v.settle();
        QCOMPARE(v.view()->cursorPosition(), (Position { 1, 3 }));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 3 }));
        // The bar stays open after a mere click. Its result is blank rather than a count or a
        // warning, as the search was given up and not answered.
        QCOMPARE(v.bar()->isVisible(), !escape);
        QCOMPARE(v.result(), QString());
        QVERIFY(!v.bar()->isWarning());
    }

    // Copying a whole line often brings its line break along. A break at the end is dropped, so
    // the line is found; one in the middle is kept, because removing it would search for something
    // other than what was pasted.
    void aPastedLineIsSearchedWithoutItsLineBreak()
    {
        Viewing v(shopping);
        v.openBar();
        QGuiApplication::clipboard()->setText(QStringLiteral("2012-6-15(friday)9:6  milk again, Milk\r\n"));
        v.key(v.bar()->field(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("2012-6-15(friday)9:6  milk again, Milk"));
        QCOMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 2, 0 }));
        // 22 columns of date and time and 16 of "milk again, Milk" make 38, so the whole row is
        // selected.
        QCOMPARE(v.view()->cursorPosition(), (Position { 2, 38 }));
        // A line break inside is shown, and said to match nothing.
        v.bar()->field()->selectAll();
        QGuiApplication::clipboard()->setText(QStringLiteral("bread\r\n2012\n"));
        v.key(v.bar()->field(), Qt::Key_V, Qt::ControlModifier);
        // The field shows the inner break as one visible sign, while query() gives it back as a
        // newline. The \r\n pair counts as a single break and the last \n is gone.
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("bread\u23CE2012"));
        QCOMPARE(v.bar()->query(), QStringLiteral("bread\n2012"));
        QCOMPARE(v.result(), QStringLiteral("No matches across lines"));
        QVERIFY(v.bar()->isWarning());
        QCOMPARE(v.view()->highlightedMatches(), std::vector<Span>());
        // Four backspaces take "2012" and the fifth the break sign, which is one character in the
        // field. That makes the query a single line again, so it can match.
        v.key(v.bar()->field(), Qt::Key_Backspace);
        v.key(v.bar()->field(), Qt::Key_Backspace);
        v.key(v.bar()->field(), Qt::Key_Backspace);
        v.key(v.bar()->field(), Qt::Key_Backspace);
        v.key(v.bar()->field(), Qt::Key_Backspace);
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("bread"));
        // From the line found before, on row 2.
        QCOMPARE(v.result(), QStringLiteral("Wrapped, 1 of 1"));
        QCOMPARE(v.selected(), QStringLiteral("bread"));
    }

    // The memo's widths in the window at its designed size (358 x 273) and at 200 x 150.
    void theResultIsReadableWholeAndNothingMovesAsItChanges_data()
    {
        // The column names and types here must agree with the QFETCH lines of the test below.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("roomForMillions");
        QTest::newRow("designed size") << 332 << true;
        QTest::newRow("200 x 150") << 174 << true;
        QTest::newRow("narrower still") << 120 << false;
    }

    void theResultIsReadableWholeAndNothingMovesAsItChanges()
    {
        QFETCH(int, width);
        QFETCH(bool, roomForMillions);
        Viewing v(shopping);
        v.memo.resize(width, 207);
        v.openBar();
        // Taken before anything is typed. The room for the result is set aside from the start, so
        // these same rectangles must hold for each result shown later.
        const QRect field = v.bar()->field()->geometry();
        const QRect result = v.bar()->resultLabel()->geometry();
        const int barHeight = v.bar()->height();
        const QFontMetrics metrics = v.bar()->resultLabel()->fontMetrics();
        // The largest count kept room for fits in its short form at least.
        const QString count = QLocale().toString(3557491ULL);
        // The largest count is tried in its short form, number/number with the locale's digit
        // grouping. The narrowest width makes no such promise, but the checks that nothing moves
        // or is cut still apply to it.
        if (roomForMillions) {
            QVERIFY2(metrics.horizontalAdvance(QStringLiteral("%1/%2").arg(count, count)) <= result.width(),
                qPrintable(QString::number(result.width())));
        }
        QVERIFY(result.right() < v.bar()->width());
        const auto unmoved = [&] {
            QCOMPARE(v.bar()->field()->geometry(), field);
            QCOMPARE(v.bar()->resultLabel()->geometry(), result);
            QCOMPARE(v.bar()->height(), barHeight);
            // Shown whole: the label's text is the result, not a cut of it.
            QVERIFY(metrics.horizontalAdvance(v.bar()->resultLabel()->text()) <= result.width());
            QVERIFY(!v.bar()->resultLabel()->text().endsWith(QStringLiteral("\u2026")));
        };
        v.type(QStringLiteral("milk"));
        // The accessible name carries the full wording even where the label has room only for the
        // short form, so it's what can be compared at every width.
        QCOMPARE(v.bar()->resultLabel()->accessibleName(), QStringLiteral("1 of 4"));
        unmoved();
        v.type(QStringLiteral("shake"));
        QCOMPARE(v.result(), QStringLiteral("No matches"));
        unmoved();
        for (int i = 0; i < 5; ++i)
            v.key(v.bar()->field(), Qt::Key_Backspace);
        // Back on "milk" at the first match, Shift+F3 wraps to the last one. That gives the
        // longest wording in this test, which is the hardest to fit.
        v.key(v.bar()->field(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(v.bar()->resultLabel()->accessibleName(), QStringLiteral("Wrapped, 4 of 4"));
        // Which of the two forms appears depends on the width and the font, so both are accepted,
        // but nothing in between.
        const QString shown = v.bar()->resultLabel()->text();
        QVERIFY2(shown == QStringLiteral("Wrapped, 4 of 4") || shown == QStringLiteral("\u21BB 4/4"),
            qPrintable(shown));
        unmoved();
        // The bar stays inside the text's width.
        QCOMPARE(v.bar()->width(), v.view()->viewport()->width());
    }

    // "1 of 1" says that the caret is on a match; "1 match" only counts them. The bar has to pick
    // the right wording each time it opens, from the caret and the journal it finds then.
    void theResultBelongsToTheCaretAndTheJournalShown()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("eggs"));
        QCOMPARE(v.result(), QStringLiteral("1 of 1"));
        v.key(v.bar()->field(), Qt::Key_Escape);
        // A click elsewhere: the match is left.
        QTest::mouseClick(
            v.view()->viewport(), Qt::LeftButton, Qt::NoModifier, v.view()->rectAt({ 3, 24 }).center());
        // Column 24 is the third letter of "nothing", which starts at column 22, so the click
        // lands away from the eggs on row 1.
        QCOMPARE(v.view()->cursorPosition(), (Position { 3, 24 }));
        v.openBar();
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("eggs"));
        QCOMPARE(v.result(), QStringLiteral("1 match"));
        // Opening the bar with a remembered query highlights and counts but doesn't jump. Only
        // typing or stepping moves the caret.
        QCOMPARE(v.view()->cursorPosition(), (Position { 3, 24 }));
        QCOMPARE(v.view()->highlightedMatches(), (std::vector<Span> { { { 1, 35 }, { 1, 39 } } }));
        // A double-click selects a word: that is what Ctrl+F then finds.
        v.key(v.bar()->field(), Qt::Key_Escape);
        QTest::mouseDClick(
            v.view()->viewport(), Qt::LeftButton, Qt::NoModifier, v.view()->rectAt({ 3, 24 }).center());
        QCOMPARE(v.selected(), QStringLiteral("nothing"));
        v.openBar();
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("nothing"));
        QCOMPARE(v.result(), QStringLiteral("1 of 1"));
        // Another journal: the remembered query is highlighted and counted at once.
        v.bar()->field()->setText(QStringLiteral("milk"));
        v.key(v.bar()->field(), Qt::Key_Escape);
        v.memo.clear();
        v.memo.setJournalText(shopping);
        v.view()->setFocus();
        v.openBar();
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("milk"));
        QCOMPARE(v.result(), QStringLiteral("4 matches"));
        QCOMPARE(v.view()->highlightedMatches(),
            (std::vector<Span> { { { 1, 26 }, { 1, 30 } }, { { 2, 22 }, { 2, 26 } }, { { 2, 34 }, { 2, 38 } },
                { { 4, 27 }, { 4, 31 } } }));
        // The fresh journal starts with the caret at the top, and the four matches found must not
        // have moved it.
        QCOMPARE(v.view()->cursorPosition(), (Position { 0, 0 }));
    }

    // Without whole words, "2024-3-1" also fits the start of "2024-3-13" on row 0. With it on,
    // that one falls out because a 3 follows, while row 1 stays in because a bracket does. The
    // match then moves to row 1.
    void wholeWordsAndDiacriticsToggleFromTheKeyboard()
    {
        Viewing v("2024-3-13(wednesday)9:5  R\u00e9sum\u00e9 sent\r\n2024-3-1(friday)9:5  resume\r\n");
        v.openBar();
        QLineEdit* field = v.bar()->field();
        v.type(QStringLiteral("2024-3-1"));
        QCOMPARE(v.result(), QStringLiteral("1 of 2"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 0, 0 }));
        v.key(field, Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(v.bar()->wholeWordsButton()->isChecked());
        v.settle();
        QCOMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 0 }));
        QCOMPARE(v.selected(), QStringLiteral("2024-3-1"));
        QCOMPARE(QApplication::focusWidget(), field);

        // Diacritics do not matter unless asked.
        field->selectAll();
        v.type(QStringLiteral("resume"));
        // Both spellings match while diacritics are ignored. The search starts from the match on
        // row 1, so it lands on the second of the two.
        QCOMPARE(v.result(), QStringLiteral("2 of 2"));
        v.key(field, Qt::Key_F3);
        QCOMPARE(v.selected(), QStringLiteral("R\u00e9sum\u00e9"));
        QCOMPARE(v.result(), QStringLiteral("Wrapped, 1 of 2"));
        // "Résumé" is selected but no longer fits the plain query, so the search moves on to
        // "resume". That starts at column 21, not 22, as the date on this row is one character
        // shorter.
        v.key(field, Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(v.bar()->diacriticsButton()->isChecked());
        v.settle();
        QCOMPARE(v.selected(), QStringLiteral("resume"));
        QCOMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.view()->highlightedMatches(), (std::vector<Span> { { { 1, 21 }, { 1, 27 } } }));
        // The toggles are kept for the next bar, as the query is.
        v.key(field, Qt::Key_Escape);
        v.memo.clear();
        v.memo.setJournalText("resume");
        v.view()->setFocus();
        v.openBar();
        QVERIFY(v.bar()->wholeWordsButton()->isChecked());
        QVERIFY(v.bar()->diacriticsButton()->isChecked());
        QVERIFY(!v.bar()->matchCaseButton()->isChecked());
    }

    // A query joins the list when it is used, here by Return and by Escape. The unfinished "egg"
    // isn't lost when Up is pressed: it waits at the newest end, and Down comes back to it.
    void upAndDownStepThroughThisRunsQueries()
    {
        Viewing v(shopping);
        v.openBar();
        QLineEdit* field = v.bar()->field();
        v.type(QStringLiteral("milk"));
        v.key(field, Qt::Key_Return);
        field->selectAll();
        v.type(QStringLiteral("bread"));
        v.key(field, Qt::Key_Escape);
        v.openBar();
        field->selectAll();
        v.type(QStringLiteral("egg"));
        v.key(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("bread"));
        // A recalled query is selected whole, so typing replaces it, and it is searched at once,
        // as the selection in the view shows.
        QCOMPARE(field->selectedText(), QStringLiteral("bread"));
        QCOMPARE(v.selected(), QStringLiteral("bread"));
        v.key(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("milk"));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        // The list stops at both ends rather than going round: Up on the oldest query leaves it
        // there, and so does Down on the newest.
        v.key(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("milk"));
        v.key(field, Qt::Key_Down);
        v.key(field, Qt::Key_Down);
        QCOMPARE(field->text(), QStringLiteral("egg"));
        QCOMPARE(v.selected(), QStringLiteral("egg"));
        v.key(field, Qt::Key_Down);
        QCOMPARE(field->text(), QStringLiteral("egg"));
        // The run's queries outlive the journal.
        v.key(field, Qt::Key_Escape);
        v.memo.clear();
        v.memo.setJournalText(shopping);
        v.view()->setFocus();
        v.openBar();
        // Fetched again because memo.clear() removed the earlier bar, and its field with it.
        // Escape only hides the bar, so the reopening further up could keep the old pointer.
        field = v.bar()->field();
        QCOMPARE(field->text(), QStringLiteral("egg"));
        v.key(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("bread"));
    }

    void ctrlFWithALineSelectedFindsIt()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("bread"));
        v.key(v.bar()->field(), Qt::Key_Escape);
        // Selected backwards, with the caret at the front. After Ctrl+F the same text is selected
        // as a match, with the anchor at 26 and the caret at 30.
        v.view()->select({ 1, 30 }, { 1, 26 });
        v.openBar();
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("MILK"));
        QCOMPARE(v.bar()->field()->selectedText(), QStringLiteral("MILK"));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 26 }));
        QCOMPARE(v.view()->cursorPosition(), (Position { 1, 30 }));
        // A selection of more than one line leaves the query as it was.
        v.key(v.bar()->field(), Qt::Key_Escape);
        // A selection over two rows could not match as a query, so the old one stays. The
        // selection itself must survive the opening, both ends unchanged.
        v.view()->select({ 1, 26 }, { 2, 4 });
        v.openBar();
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("MILK"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 26 }));
        QCOMPARE(v.view()->cursorPosition(), (Position { 2, 4 }));
    }

    void theScrollBarMarksWhereTheMatchesAre()
    {
        // Rows 0 to 399 are numbered, with a needle on row 100, and the added line is row 400.
        // That makes 401 rows with two matches.
        std::string text = numberedLines(400, 100);
        text += "needle at the end\r\n";
        Viewing v(text);
        v.openBar();
        v.type(QStringLiteral("needle"));
        const MatchMarks* marks = v.bar()->marks();
        // The ticks are worked out after the search rather than with it, so their rows may be read
        // only once isDone() says so.
        QTRY_VERIFY(marks->isDone());
        QVERIFY(marks->isVisible());
        const QScrollBar* bar = v.view()->verticalScrollBar();
        QCOMPARE(marks->geometry(), QRect(bar->mapTo(&v.memo, QPoint(0, 0)), bar->size()));
        const std::vector<int> rows = marks->tickRows();
        QCOMPARE(rows.size(), 2U);
        // Row 100 of 401 a quarter of the way down the groove, the last row at its end.
        QStyleOptionSlider option;
        // The option is filled in by hand because QScrollBar's own initStyleOption is protected.
        // The groove is asked of the style, as its place within the bar depends on it.
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        const QRect groove
            = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        // A tick's row is the groove's top plus row / 401 of its height less one, rounded down. In
        // a groove 151 pixels high, row 100 gives 37.4 and so 37, and row 400 gives 149.6 and so
        // 149, still inside.
        QCOMPARE(rows[0], groove.top() + static_cast<int>(100.0 / 401 * (groove.height() - 1)));
        QCOMPARE(rows[1], groove.top() + static_cast<int>(400.0 / 401 * (groove.height() - 1)));
        // A word on every line: one tick a pixel row at most.
        v.bar()->field()->selectAll();
        v.type(QStringLiteral("line"));
        QTRY_VERIFY(marks->isDone());
        const std::vector<int> every = marks->tickRows();
        // Searching for a neighbour that is not larger than the one before it, and finding none,
        // shows the ticks to be strictly rising: sorted and without repeats. In a groove of 151
        // pixels rows 0, 1 and 2 all fall on pixel 0 and must share one tick.
        QVERIFY(std::adjacent_find(every.begin(), every.end(), std::greater_equal<int>()) == every.end());
        QVERIFY(every.size() <= static_cast<std::size_t>(groove.height()));
        QCOMPARE(every.front(), groove.top());
        // The bar closed, the ticks go.
        v.key(v.bar()->field(), Qt::Key_Escape);
        QVERIFY(!marks->isVisible());
        QCOMPARE(marks->tickRows(), std::vector<int>());
    }

    // The line is longer than one row may be, so it is split. Two bytes of room are left after the
    // x's, which puts "ab" at the end of row 1 and "cdef" at the start of row 2. The match has to
    // be found over that split and come back as one piece, with no break in it.
    void aMatchAcrossTheRowsOfALongLineIsSelectedWhole()
    {
        const std::string longLine(journal::JournalRows::maxRowBytes - 2, 'x');
        Viewing v("first\r\n" + longLine + "abcdef\r\n");
        v.openBar();
        v.type(QStringLiteral("abcdef"));
        QCOMPARE(v.selected(), QStringLiteral("abcdef"));
        QCOMPARE(v.view()->anchorPosition().row, 1U);
        QCOMPARE(v.view()->cursorPosition().row, 2U);
    }
};

// Makes the QApplication that the widgets need and runs the test slots. The moc file is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
