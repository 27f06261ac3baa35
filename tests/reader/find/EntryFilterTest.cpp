/*
 * Narrows a journal to the entries that match the find bar's query and checks what the view, the
 * bar, the clipboard and screen readers then give. Typing in the bar sets the query, Alt+O
 * switches between the whole journal and the matching entries, and Escape leads back too. Rows are
 * numbered anew among the entries shown, while the caret's byte still counts through the whole
 * journal, so several checks compare the two. During a slow load results come in bit by bit, and
 * the test of it has to wait for them.
 */
#include "reader/find/EntryFilter.h"
#include "journal/read/JournalIndex.h"
#include "journal/search/FilteredRows.h"
#include "reader/GoToBar.h"
#include "reader/JournalView.h"
#include "reader/find/FindBar.h"
#include "tests/reader/find/FindViewing.h"
#include "tests/support/ProjectFonts.h"
#include "toolkit/TMemo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

using Position = JournalView::Position;

// Entries 0, 1 and 3 hold "apple"; 0 and 1 are neighbours in the journal, 3 stands apart.
const std::string entry0 = "a preamble: apple\r\n";
// Takes two rows, so from here on entry and row numbers part: in the whole journal entry 2 is row
// 3 and entry 3 starts at row 4.
const std::string entry1 = "2024-3-1(friday)9:05  apple pie\r\nwith cream\r\n";
const std::string entry2 = "2024-3-2(saturday)10:00  pear\r\n";
const std::string entry3 = "2024-3-3(sunday)11:30  plum\r\nlast line: apple\r\n";
const std::string entry4 = "2024-3-4(monday)8:00  fig\r\n";
// Seven rows with text. With entries 2 and 4 left out, rows 0 to 2 stay as they are and entry 3
// moves up from rows 4 and 5 to rows 3 and 4.
const std::string fruit = entry0 + entry1 + entry2 + entry3 + entry4;

struct Viewing : FindViewing {
    using FindViewing::FindViewing;
    // Only the entries with "apple".
    void filterApples()
    {
        openBar();
        type(QStringLiteral("apple"));
        key(bar()->field(), Qt::Key_O, Qt::AltModifier);
    }
    // The end of the selected bytes is the caret's byte when nothing is selected, as in the tests
    // that use it.
    std::uint64_t caretByte() const { return view()->selectedBytes().second; }
};

QString text(const std::string& bytes) { return QString::fromStdString(bytes); }

} // namespace

class EntryFilterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before the other tests. Later on widths of text are compared with the room
    // in the bar, so the installed fonts must be exactly the project's.
    void initTestCase()
    {
        QCOMPARE(installedFontFamilies().join(QLatin1String(", ")),
            projectFontFamilies().join(QLatin1String(", ")));
    }

    // An entry is shown whole even if one row of it matches: "with cream" and the plum row hold no
    // apple but come along with their entries.
    void altOShowsOnlyTheMatchingEntriesWhole()
    {
        Viewing v(fruit);
        v.filterApples();
        QVERIFY(v.bar()->onlyMatchingButton()->isChecked());
        QCOMPARE(v.bar()->onlyMatchingButton()->accessibleName(), QStringLiteral("Only matching entries"));
        QCOMPARE(v.result(), QStringLiteral("3 entries"));
        QCOMPARE(v.bar()->resultLabel()->accessibleName(), QStringLiteral("3 entries"));
        QCOMPARE(v.view()->text(), text(entry0 + entry1 + entry3));
        QVERIFY(!v.bar()->isWarning());
        // The matches are highlighted where the entries are shown: rows 0, 1 and 4.
        v.view()->select({ 0, 0 }, { 0, 0 });
        v.settle();
        std::vector<std::size_t> rows;
        for (const auto& [from, to] : v.view()->highlightedMatches())
            rows.push_back(from.row);
        QCOMPARE(rows, (std::vector<std::size_t> { 0, 1, 4 }));
        // A new query filters anew.
        v.bar()->field()->selectAll();
        v.type(QStringLiteral("pear"));
        QCOMPARE(v.result(), QStringLiteral("1 entry"));
        QCOMPARE(v.view()->text(), text(entry2));
        // Typed after "pear", so the query becomes "pears", which is in none of the entries. A
        // lone "s" would have found "saturday".
        v.type(QStringLiteral("s"));
        QCOMPARE(v.result(), QStringLiteral("No matches"));
        QVERIFY(v.bar()->isWarning());
        QCOMPARE(v.view()->text(), QString());
    }

    // The interface is asked for once and used before, during and after the filtering, so it must
    // follow the rows shown at the moment. It gives a line break as a single \n, hence the
    // replacement in the expected text.
    void screenReadersReadTheEntriesShown()
    {
        Viewing v(fruit);
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(v.view())->textInterface();
        QVERIFY(reader);
        const auto all = [reader] { return reader->text(0, reader->characterCount()); };
        const QString whole = all();
        QVERIFY2(whole.contains(QStringLiteral("pear")), qPrintable(whole));
        v.filterApples();
        QCOMPARE(all(), text(entry0 + entry1 + entry3).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        v.key(v.bar()->field(), Qt::Key_Escape);
        QCOMPARE(all(), whole);
    }

    // The fourth Enter comes back to the first match, and Shift+F3 goes from there to the last. In
    // entry 1 date and time take 20 characters and two spaces follow, so apple starts at 22. The
    // match in entry 3 is on row 4 of those shown, where the whole journal has it on row 5.
    void enterAndF3GoFromMatchToMatchAmongTheEntriesShown()
    {
        Viewing v(fruit);
        v.filterApples();
        v.view()->select({ 0, 0 }, { 0, 0 });
        v.settle();
        std::vector<Position> found;
        for (int i = 0; i < 4; ++i) {
            v.key(v.bar()->field(), Qt::Key_Return);
            QCOMPARE(v.view()->selectedText(), QStringLiteral("apple"));
            found.push_back(v.view()->anchorPosition());
        }
        v.key(v.bar()->field(), Qt::Key_F3, Qt::ShiftModifier);
        found.push_back(v.view()->anchorPosition());
        // Round the end of the entries shown and back, as in the whole journal.
        QCOMPARE(found, (std::vector<Position> { { 0, 12 }, { 1, 22 }, { 4, 11 }, { 0, 12 }, { 4, 11 } }));
        QCOMPARE(v.result(), QStringLiteral("3 entries"));
    }

    void aSeparatorLiesOnlyBetweenEntriesApart()
    {
        Viewing v(fruit);
        v.filterApples();
        // Rows: preamble, entry 1 (two rows), entry 3 from row 3 on.
        QCOMPARE(v.view()->separatorsPainted(), (std::vector<std::size_t> { 3 }));
        const QImage shot = v.view()->viewport()->grab().toImage();
        // The picture is measured in device pixels, so places in the view are multiplied by this
        // ratio.
        const qreal ratio = shot.devicePixelRatio();
        const QRect third = v.view()->rectAt({ 3, 0 });
        const QRect second = v.view()->rectAt({ 1, 0 });
        const QColor mid = v.view()->palette().color(QPalette::Mid);
        // Close to the right edge, beyond the text of these short rows, so no letter can cover the
        // pixel looked at.
        const int x = static_cast<int>((v.view()->viewport()->width() - 2) * ratio);
        const int lineTop = static_cast<int>(third.top() * ratio);
        QCOMPARE(shot.pixelColor(x, lineTop).rgb(), mid.rgb());
        // No line where entry 1 follows the preamble in the journal.
        QVERIFY(shot.pixelColor(x, static_cast<int>(second.top() * ratio)).rgb() != mid.rgb());
        // Back in the whole journal, no separator.
        v.key(v.bar()->field(), Qt::Key_Escape);
        QVERIFY(v.view()->separatorsPainted().empty());
    }

    // QtTest runs the test once for each row added here; they differ in the way back to the whole
    // journal.
    void theCaretKeepsItsByteBothWays_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("toggle") << false;
        QTest::newRow("Escape") << true;
    }

    void theCaretKeepsItsByteBothWays()
    {
        QFETCH(bool, byEscape);
        std::string journal;
        // Entries 7, 17 and so on up to 197 hold an apple, 20 of the 200. Each entry is one row,
        // so in the whole journal its row is its number, while among the entries shown entry 87 is
        // row 8.
        for (int i = 0; i < 200; ++i)
            journal
                += "2024-3-1(friday)9:05  note " + std::to_string(i) + (i % 10 == 7 ? " apple" : "") + "\r\n";
        Viewing v(journal);
        v.openBar();
        v.type(QStringLiteral("apple"));
        // The caret in entry 87's text, a match's byte.
        const std::uint64_t inEntry = journal.find("note 87") + 3;
        // The date, the time and two spaces take 22 characters; 3 more lead into the word "note",
        // which makes column 25.
        v.view()->select({ 87, 25 }, { 87, 25 });
        QCOMPARE(v.caretByte(), inEntry);
        v.key(v.bar()->field(), Qt::Key_O, Qt::AltModifier);
        QCOMPARE(v.result(), QStringLiteral("20 entries"));
        QCOMPARE(v.caretByte(), inEntry);
        QCOMPARE(v.view()->cursorPosition(), (Position { 8, 25 }));
        QVERIFY(!v.view()->rectAt(v.view()->cursorPosition()).isEmpty());
        // Moved within the entries shown, then back to the whole journal.
        v.view()->setFocus();
        // Goes to the next entry shown: row 9 is entry 97, not 88. The step to the right that
        // follows puts the caret off the entry's start, so a switch back that merely found the
        // entry and not the byte would be noticed.
        v.key(v.view(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(v.view()->cursorPosition(), (Position { 9, 0 }));
        v.key(v.view(), Qt::Key_Right);
        const std::uint64_t moved = journal.find("2024-3-1(friday)9:05  note 97") + 1;
        QCOMPARE(v.caretByte(), moved);
        if (byEscape) {
            v.key(v.view(), Qt::Key_Escape);
            // The first Escape leaves the entries, the bar stays; a second one hides it.
            QVERIFY(v.bar()->isVisible());
        } else {
            // Alt+O from the view, where the keyboard is.
            v.key(v.view(), Qt::Key_O, Qt::AltModifier);
        }
        QVERIFY(!v.bar()->onlyMatchingButton()->isChecked());
        QCOMPARE(v.view()->filteredRows(), nullptr);
        QCOMPARE(v.caretByte(), moved);
        QCOMPARE(v.view()->cursorPosition(), (Position { 97, 1 }));
        QVERIFY(!v.view()->rectAt(v.view()->cursorPosition()).isEmpty());
        if (byEscape) {
            v.key(v.view(), Qt::Key_Escape);
            QVERIFY(!v.bar()->isVisible());
        }
        // A caret in an entry not shown goes to the first entry shown after it.
        v.view()->select({ 150, 3 }, { 150, 3 });
        // In the Escape run the bar is hidden by now, so it has to be opened again. Nothing is
        // typed: the query is still "apple".
        v.openBar();
        v.key(v.bar()->field(), Qt::Key_O, Qt::AltModifier);
        // Entry 150 has no apple and the next one that has is 157. The caret goes to that entry's
        // start and does not keep column 3.
        QCOMPARE(v.caretByte(), journal.find("2024-3-1(friday)9:05  note 157"));
        // Past the last entry shown: the last one.
        v.key(v.bar()->field(), Qt::Key_Escape);
        v.view()->select({ 199, 3 }, { 199, 3 });
        v.key(v.bar()->field(), Qt::Key_O, Qt::AltModifier);
        // No entry shown follows 199, so the caret goes back to the start of 197.
        QCOMPARE(v.caretByte(), journal.find("2024-3-1(friday)9:05  note 197"));
    }

    // The widths are those of the whole memo; the narrower one leaves the bar less room for the
    // result.
    void theCountIsReadableWholeAndNothingMoves_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("designed size") << 332;
        QTest::newRow("200 x 150") << 174;
    }

    void theCountIsReadableWholeAndNothingMoves()
    {
        QFETCH(int, width);
        Viewing v(fruit);
        v.memo.resize(width, 207);
        v.openBar();
        // Both places are taken before anything is typed and compared again after each query, so
        // neither the text typed nor the length of a result may move them.
        const QRect field = v.bar()->field()->geometry();
        const QRect result = v.bar()->resultLabel()->geometry();
        const QFontMetrics metrics = v.bar()->resultLabel()->fontMetrics();
        v.type(QStringLiteral("apple"));
        v.key(v.bar()->field(), Qt::Key_O, Qt::AltModifier);
        for (const char* query : { "", "p", "x" }) {
            v.type(QString::fromLatin1(query));
            QCOMPARE(v.bar()->field()->geometry(), field);
            QCOMPARE(v.bar()->resultLabel()->geometry(), result);
            const QString shown = v.bar()->resultLabel()->text();
            QVERIFY2(metrics.horizontalAdvance(shown) <= result.width(), qPrintable(shown));
            // The long form where it fits, else the count alone: never a cut.
            const QString whole = v.result();
            // The space in the comparison asks for a cut between words: "3" passes for "3
            // entries", but "3 ent" does not.
            QVERIFY2(shown == whole || whole.startsWith(shown + QLatin1Char(' ')), qPrintable(shown));
        }
        QCOMPARE(v.result(), QStringLiteral("No matches"));
        QVERIFY(v.bar()->resultLabel()->geometry().right() < v.bar()->width());
    }

    // The date belongs to the pear entry, which the filter leaves out, so the caret can get there
    // only in the whole journal. The preamble and the two rows of entry 1 come before it, which
    // makes it row 3.
    void goingToADateShowsTheWholeJournalFirst()
    {
        Viewing v(fruit);
        v.filterApples();
        v.view()->setFocus();
        v.key(v.view(), Qt::Key_G, Qt::ControlModifier);
        GoToBar* goTo = v.memo.goToBar();
        QVERIFY(goTo);
        QTest::keyClicks(goTo->field(), QStringLiteral("2024-3-2"));
        QTest::keyClick(goTo->field(), Qt::Key_Return);
        v.settle();
        QCOMPARE(v.view()->filteredRows(), nullptr);
        QVERIFY(!v.bar()->onlyMatchingButton()->isChecked());
        // The date's entry, left out of the entries shown, is row 3 of the whole journal.
        QCOMPARE(v.view()->cursorPosition(), (Position { 3, 0 }));
        QCOMPARE(v.view()->text(), text(fruit));
    }

    // In entry 1 "pie" starts at column 28: 22 for date, time and spaces, 5 for apple and 1 for a
    // space. Rows 1 to 4 are rows shown, so the selection runs from entry 1 straight into entry 3
    // and nothing of the pear entry may be copied.
    void copyingAcrossTwoEntriesGivesTheirText()
    {
        Viewing v(fruit);
        v.filterApples();
        v.view()->setFocus();
        // From "pie" in entry 1 to "line" in entry 3, over the cut-out entry 2.
        v.view()->select({ 1, 28 }, { 4, 4 });
        v.key(v.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
            QStringLiteral("pie\r\nwith cream\r\n2024-3-3(sunday)11:30  plum\r\nlast"));
        v.view()->selectAll();
        v.key(v.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), text(entry0 + entry1 + entry3));
    }

    // Having found nothing yet is not the same as there being nothing: while the journal loads,
    // the bar has to say "0 entries…" and must neither report "No matches" nor show a warning.
    void aFilterDuringASlowLoadNeverSaysNoMatches()
    {
        Viewing v("first\r\n");
        std::string journal;
        // More than 40 slices without a match, and the needle in the last entry, so the filter has
        // nothing to show until close to the end.
        while (journal.size() < 40 * journal::JournalIndex::sliceBytes)
            journal += "2012-6-15(friday)9:5  a note of no interest\r\n";
        journal += "2012-6-15(friday)9:6  the needle\r\nits second line\r\n";
        v.memo.showJournal(std::make_unique<SlowBytes>(journal));
        v.view()->setFocus();
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        QStringList results;
        bool everRed = false;
        // Connected before the query is typed, so that each result announced is kept, even one
        // replaced a moment later, which a check at the end would miss. The warning is looked at
        // in the same moments.
        QObject::connect(v.bar(), &FindBar::resultChanged, v.bar(), [&] {
            results.append(v.result());
            everRed = everRed || v.bar()->isWarning();
        });
        QTest::keyClicks(v.bar()->field(), QStringLiteral("needle"));
        QTest::keyClick(v.bar()->field(), Qt::Key_O, Qt::AltModifier);
        QVERIFY(v.view()->isLoading());
        QTRY_COMPARE(v.result(), QStringLiteral("0 entries\u2026"));
        // The waiting checks let the event loop run, so the load goes on meanwhile. The final
        // count needs the journal read to its end and is therefore given 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(v.result(), QStringLiteral("1 entry"), 20000);
        QVERIFY(!v.view()->isLoading());
        QCOMPARE(v.view()->text(), QStringLiteral("2012-6-15(friday)9:6  the needle\r\nits second line\r\n"));
        QVERIFY2(!results.contains(QStringLiteral("No matches")), qPrintable(results.join(QLatin1Char('|'))));
        QVERIFY(!everRed);
    }
};

// Widgets need a QApplication, which the main function made here creates before it runs the tests.
QTEST_MAIN(EntryFilterTest)
#include "EntryFilterTest.moc"
