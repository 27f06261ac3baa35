/*
 * Drives a memo with key presses, context menu events and a go-to bar, and checks where the
 * journal view's cursor, anchor and top row end up. Viewing shows a memo with a given text and
 * gives its view the keyboard; the tests then send keys and read the positions back from the view.
 * The texts are built so that the right row can be found by counting. Table cases get a fresh
 * memo, so none inherits a cursor, a selection or an open bar from the case before.
 */
#include "reader/EntryMoves.h"
#include "journal/read/JournalIndex.h"
#include "reader/GoToBar.h"
#include "reader/JournalView.h"
#include "tests/support/TimeZone.h"
#include "toolkit/TMemo.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <ctime>

namespace {

using Position = JournalView::Position;

// Rows: 0 a heading, 1-2 an entry of two lines, 3-4 two entries of the same day, 5 a line of
// a note that only looks like a stamp (an entry start all the same), 6-7 the next days, 8 the
// empty row after the last line break.
const std::string days = "My journal\r\n"
                         "2019-3-14(thursday)9:0  a\r\n"
                         "more of a\r\n"
                         "2019-3-15(friday)8:0  b\r\n"
                         "2019-3-15(friday)9:30  c\r\n"
                         "2001-1-1(monday)0:0  quoted in c\r\n"
                         "2019-3-16(saturday)10:0  d\r\n"
                         "2019-3-18(monday)7:15  e\r\n";

// A memo the window's size showing a journal, without wrapping so that a row is a line on
// screen whatever the fonts, with the keyboard in the view.
struct Viewing {
    explicit Viewing(std::string text)
    {
        memo.resize(600, 400);
        memo.setWordWrap(false);
        memo.setScrollBars(TMemo::ScrollStyle::Vertical);
        memo.setFontHeight(-16);
        memo.show();
        QApplication::setActiveWindow(&memo);
        // QApplication::focusWidget() is null while no window is active, so key() would have no
        // widget to send to. It ends in qFatal because a failed QVERIFY returns from the function
        // it stands in: that would leave only this constructor, and the test would run on.
        if (!QTest::qWaitForWindowActive(&memo))
            qFatal("the memo did not become active");
        memo.setJournalText(std::move(text));
        view()->setFocus();
    }
    JournalView* view() const { return memo.journalView(); }
    void key(int key, Qt::KeyboardModifiers modifiers)
    {
        // Sent to the widget that has the keyboard, not to the view by name, so a test also
        // notices when the focus is not where it should be.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }
    TMemo memo;
};

// One key press and the rows where cursor and anchor must be after it, both at column 0. Equal
// rows mean no selection; cursor 3 with anchor 1 is a selection from row 1 to row 3.
struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::size_t cursorRow;
    std::size_t anchorRow;
};
using Steps = std::vector<Step>;

// The journal's rows numbered, each a line of its own: a view showing many rows.
std::string longJournal(int entries)
{
    // Entry i is row i, on day 1 + i / 10 at minute i % 10: entry 57 is 2019-3-6 at 9:7, and the
    // next day starts at row 60. The break after the last entry leaves an empty row at the end.
    std::string text;
    for (int i = 0; i < entries; ++i)
        text += "2019-3-" + std::to_string(1 + i / 10) + "(friday)9:" + std::to_string(i % 10) + "  entry "
            + std::to_string(i) + "\r\n";
    return text;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class EntryMovesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void altKeysMoveByEntryAndDay_data()
    {
        QTest::addColumn<Steps>("steps");
        constexpr auto alt = Qt::AltModifier;
        constexpr auto shift = Qt::AltModifier | Qt::ShiftModifier;
        // The cursor starts on the heading, so the first move ends at row 1. Row 2 is passed over
        // because it continues the entry of row 1. The last press finds no entry after row 7 and
        // stays there, short of the empty row 8.
        QTest::newRow("next entries to the end") << Steps { { Qt::Key_Down, alt, 1, 1 },
            { Qt::Key_Down, alt, 3, 3 }, { Qt::Key_Down, alt, 4, 4 }, { Qt::Key_Down, alt, 5, 5 },
            { Qt::Key_Down, alt, 6, 6 }, { Qt::Key_Down, alt, 7, 7 }, { Qt::Key_Down, alt, 7, 7 } };
        QTest::newRow("previous entries from the end")
            << Steps { { Qt::Key_End, Qt::ControlModifier, 8, 8 }, { Qt::Key_Up, alt, 7, 7 },
                   { Qt::Key_Up, alt, 6, 6 }, { Qt::Key_Up, alt, 5, 5 }, { Qt::Key_Up, alt, 4, 4 },
                   { Qt::Key_Up, alt, 3, 3 }, { Qt::Key_Up, alt, 1, 1 }, { Qt::Key_Up, alt, 1, 1 } };
        QTest::newRow("previous entry from inside one goes to its start")
            << Steps { { Qt::Key_Down, Qt::NoModifier, 1, 1 }, { Qt::Key_Down, Qt::NoModifier, 2, 2 },
                   { Qt::Key_Up, alt, 1, 1 } };
        // Row 4 is passed over because it shares its date with row 3. A day ends where the date
        // changes from one entry to the next, whatever the order: 2001-1-1 follows 2019-3-15 and
        // is still a stop.
        QTest::newRow("days forward: the quoted stamp is a day of its own")
            << Steps { { Qt::Key_PageDown, alt, 1, 1 }, { Qt::Key_PageDown, alt, 3, 3 },
                   { Qt::Key_PageDown, alt, 5, 5 }, { Qt::Key_PageDown, alt, 6, 6 },
                   { Qt::Key_PageDown, alt, 7, 7 }, { Qt::Key_PageDown, alt, 7, 7 } };
        QTest::newRow("days back to the first entry of each") << Steps { { Qt::Key_End, alt, 7, 7 },
            { Qt::Key_PageUp, alt, 6, 6 }, { Qt::Key_PageUp, alt, 5, 5 }, { Qt::Key_PageUp, alt, 3, 3 },
            { Qt::Key_PageUp, alt, 1, 1 }, { Qt::Key_PageUp, alt, 1, 1 } };
        QTest::newRow("first and last") << Steps { { Qt::Key_End, alt, 7, 7 }, { Qt::Key_Home, alt, 1, 1 } };
        // The anchor stays at row 1 while the cursor goes on to rows 3, 5 and 7. The last step
        // comes without Shift, so it drops the selection and brings both to row 6.
        QTest::newRow("Shift selects") << Steps { { Qt::Key_Down, alt, 1, 1 }, { Qt::Key_Down, shift, 3, 1 },
            { Qt::Key_PageDown, shift, 5, 1 }, { Qt::Key_End, shift, 7, 1 }, { Qt::Key_Up, alt, 6, 6 } };
        // Qt adds KeypadModifier to keys of the numeric keypad, so a comparison with Alt alone
        // would miss them.
        QTest::newRow("keypad keys") << Steps { { Qt::Key_Down, alt | Qt::KeypadModifier, 1, 1 },
            { Qt::Key_PageDown, alt | Qt::KeypadModifier, 3, 3 } };
    }
    void altKeysMoveByEntryAndDay()
    {
        QFETCH(const Steps, steps);
        Viewing v(days);
        for (const Step& step : steps) {
            v.key(step.key, step.modifiers);
            QCOMPARE(v.view()->cursorPosition(), (Position { step.cursorRow, 0 }));
            QCOMPARE(v.view()->anchorPosition(), (Position { step.anchorRow, 0 }));
        }
    }

    void theEntryMovedToIsAtTheTopWithALineAbove()
    {
        Viewing v(longJournal(200));
        QVERIFY(v.view()->topRow() == 0);
        // Row 0 is itself an entry here, so fifty moves end at row 50, which is far below what a
        // memo 400 pixels high shows at first: the view has to scroll.
        for (int i = 0; i < 50; ++i)
            v.key(Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(v.view()->cursorPosition(), (Position { 50, 0 }));
        QCOMPARE(v.view()->topRow(), 49U);
        QCOMPARE(v.view()->topLine(), 0);
        // Row 50 opens 2019-3-6 and row 60 the day after. The top follows to row 59 even if row 60
        // was on screen already.
        v.key(Qt::Key_PageDown, Qt::AltModifier);
        QCOMPARE(v.view()->cursorPosition(), (Position { 60, 0 }));
        QCOMPARE(v.view()->topRow(), 59U);
        v.key(Qt::Key_PageUp, Qt::AltModifier);
        QCOMPARE(v.view()->cursorPosition(), (Position { 50, 0 }));
        QCOMPARE(v.view()->topRow(), 49U);
        v.key(Qt::Key_Home, Qt::AltModifier);
        // Row 0 has no line above it to show, so it is the top row itself.
        QCOMPARE(v.view()->topRow(), 0U);
    }

    void theContextMenuOffersTheMoves()
    {
        Viewing v(days);
        QStringList texts;
        QStringList keys;
        // Set before the event is sent, because the texts are compared as soon as sendEvent
        // returns: the lambda has to run while the menu is open inside that call, and has to close
        // the menu for the call to end.
        QTimer::singleShot(0, &v.memo, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                texts << action->text();
                keys << action->shortcut().toString(QKeySequence::PortableText);
                // Triggered with the cursor at row 0, the action must bring it to row 1. That is
                // compared once the menu is gone, and shows that the item does the move and not
                // just names it.
                if (action->text() == QStringLiteral("Next day"))
                    action->trigger();
            }
            menu->close();
        });
        QContextMenuEvent event(
            QContextMenuEvent::Keyboard, QPoint(10, 10), v.view()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(v.view()->viewport(), &event);
        QCOMPARE(texts,
            (QStringList { QStringLiteral("&Copy"), QStringLiteral("Select All"),
                QStringLiteral("Next entry"), QStringLiteral("Previous entry"), QStringLiteral("Next day"),
                QStringLiteral("Previous day"), QStringLiteral("Go to date\u2026") }));
        QCOMPARE(keys.mid(2),
            (QStringList { QStringLiteral("Alt+Down"), QStringLiteral("Alt+Up"), QStringLiteral("Alt+PgDown"),
                QStringLiteral("Alt+PgUp"), QStringLiteral("Ctrl+G") }));
        QCOMPARE(v.view()->cursorPosition(), (Position { 1, 0 }));

        // "Go to date…" opens the bar.
        QTimer::singleShot(0, &v.memo, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            menu->actions().constLast()->trigger();
            menu->close();
        });
        QApplication::sendEvent(v.view()->viewport(), &event);
        // Polled, since the bar may appear only after more events have been handled.
        QTRY_VERIFY(v.memo.goToBar());
        QVERIFY(v.memo.goToBar()->isVisible());
        // Offscreen, nothing gives the window back its activation when a menu closes.
        QApplication::setActiveWindow(&v.memo);
        QTRY_COMPARE(QApplication::focusWidget(), v.memo.goToBar()->field());
    }

    void ctrlGGoesToADate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("result");
        // The answer is the first entry at or after what was typed: 2019-3-15 9:00 passes row 3 at
        // 8:00 and ends at row 4 at 9:30, and 2019-3-17 ends at row 7, on the 18th.
        QTest::newRow("a day") << "2019-3-15" << 3 << "";
        QTest::newRow("a time within the day") << "2019-3-15 9:00" << 4 << "";
        QTest::newRow("a month") << "2019-3" << 1 << "";
        QTest::newRow("a year before all") << "2000" << 1 << "";
        QTest::newRow("a day without entries") << "2019-3-17" << 7 << "";
        QTest::newRow("today") << "today" << 6 << "";
        QTest::newRow("yesterday") << "yesterday" << 3 << "";
        // Typed rows count from 1, so #5 is row 4 here. A number past the end is held to the last
        // row, the empty row 8.
        QTest::newRow("a row") << "#5" << 4 << "";
        QTest::newRow("past the last row") << "#100" << 8 << "";
        QTest::newRow("after every entry") << "2019-3-19" << 7 << "No entry on or after 2019-3-19";
        QTest::newRow("not a date") << "March" << 0 << "Type a date like 2019-3-15, or #row";
    }
    void ctrlGGoesToADate()
    {
        QFETCH(QString, typed);
        QFETCH(int, row);
        QFETCH(QString, result);
        // Which day an instant falls on depends on the time zone, so the zone is fixed before the
        // memo is made. Otherwise "today" could be another row on another machine.
        const TimeZone utc("UTC0");
        Viewing v(days);
        v.key(Qt::Key_G, Qt::ControlModifier);
        GoToBar* bar = v.memo.goToBar();
        QVERIFY(bar);
        // 2019-3-16 12:00 UTC.
        bar->setClock([] { return std::time_t { 1552737600 }; });
        QCOMPARE(QApplication::focusWidget(), bar->field());
        QTest::keyClicks(bar->field(), typed);
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QCOMPARE(v.view()->cursorPosition(), (Position { std::size_t(row), 0 }));
        QCOMPARE(bar->resultText(), result);
        // Answered, the bar closes and the view has the keyboard; otherwise it stays.
        QCOMPARE(bar->isVisible(), !result.isEmpty());
        QCOMPARE(QApplication::focusWidget() == v.view(), result.isEmpty());
        if (!result.isEmpty()) {
            QTest::keyClick(bar->field(), Qt::Key_Escape);
            QVERIFY(!bar->isVisible());
            QCOMPARE(QApplication::focusWidget(), v.view());
        }
    }

    void whileLoadingTheBarWaitsForThePartItNeeds()
    {
        // Twenty thousand entries, far more than a first slice: the answer is near the end.
        std::string text = longJournal(20000);
        text += "2030-1-1(tuesday)0:0  the future\r\n";
        // The entries fill rows 0 to 19999, so the line added after them is row 20000.
        const std::size_t last = 20000;
        Viewing v("");
        v.view()->load(std::make_unique<journal::MemoryBytes>(text));
        // The test rests on this: with the load already complete, Return would be answered at once
        // and there would be no waiting to see.
        QVERIFY(v.view()->isLoading());
        v.key(Qt::Key_G, Qt::ControlModifier);
        GoToBar* bar = v.memo.goToBar();
        QTest::keyClicks(bar->field(), QStringLiteral("2030"));
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QVERIFY(bar->isWaiting());
        QCOMPARE(bar->resultText(), QStringLiteral("Waiting for the journal to load\u2026"));
        QCOMPARE(v.view()->cursorPosition(), (Position {}));
        // QTRY_VERIFY runs the event loop while it polls, which lets the rest of the journal load.
        QTRY_VERIFY(!bar->isWaiting());
        QCOMPARE(v.view()->cursorPosition(), (Position { last, 0 }));
        QCOMPARE(bar->resultText(), QString());

        // Asked again at once, with the journal loaded, it answers at once.
        v.key(Qt::Key_G, Qt::ControlModifier);
        QTest::keyClicks(bar->field(), QStringLiteral("2019-3-2"));
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QCOMPARE(v.view()->cursorPosition(), (Position { 10, 0 }));
    }
};

QTEST_MAIN(EntryMovesTest)
#include "EntryMovesTest.moc"
