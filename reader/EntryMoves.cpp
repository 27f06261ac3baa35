/*
 * Moves the cursor of a journal view by entry or by day, from a key press or a menu choice. Both
 * ways end in go, which reads the cursor from the view, works out a target row and has the view
 * show it at the top. While the view shows filtered rows, filteredMove finds the target among
 * those alone; otherwise JournalEntries finds it in the whole journal. Nothing is kept between
 * moves, and a move with no target leaves the view as it was.
 */
#include "reader/EntryMoves.h"

#include "journal/read/JournalEntries.h"
#include "journal/read/JournalIndex.h"
#include "journal/search/FilteredRows.h"
#include "reader/JournalView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

#include <array>
#include <optional>

namespace {

struct Binding {
    Qt::Key key;
    EntryMoves::Move move;
};

// The keys as pressed together with Alt. addActions names its keys itself, so a key changed here
// must be changed there too.
constexpr std::array<Binding, 6> bindings { {
    { Qt::Key_Down, EntryMoves::Move::nextEntry },
    { Qt::Key_Up, EntryMoves::Move::previousEntry },
    { Qt::Key_PageDown, EntryMoves::Move::nextDay },
    { Qt::Key_PageUp, EntryMoves::Move::previousDay },
    { Qt::Key_Home, EntryMoves::Move::firstEntry },
    { Qt::Key_End, EntryMoves::Move::lastEntry },
} };

// EntryMoves is no QObject and has no tr of its own; this looks texts up under its name.
QString tr(const char* text) { return QCoreApplication::translate("EntryMoves", text); }

} // namespace

bool EntryMoves::keyPress(JournalView& view, QKeyEvent* event)
{
    // The keypad flag is dropped so that the arrows there work alike. The rest must match exactly:
    // with Ctrl added, the key is not ours.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::AltModifier && modifiers != (Qt::AltModifier | Qt::ShiftModifier))
        return false;
    for (const Binding& binding : bindings) {
        if (event->key() == binding.key) {
            go(view, binding.move, modifiers & Qt::ShiftModifier);
            return true;
        }
    }
    return false;
}

namespace {

// The moves among the entries shown alone: each one is an entry, and a day is the stamp's.
std::optional<std::size_t> filteredMove(
    const journal::FilteredRows& rows, EntryMoves::Move move, JournalView::Position cursor)
{
    using Move = EntryMoves::Move;
    const std::size_t count = rows.entryCount();
    // Without this, count - 1 would wrap around for the last entry.
    if (count == 0)
        return std::nullopt;
    const std::size_t here = rows.entryOfRow(cursor.row);
    const auto dayOf = [&rows](std::size_t entry) -> std::optional<journal::StampTime> {
        return journal::entryStamp(rows.row(rows.firstRow(entry)).substr(0, journal::maxStampBytes));
    };
    // An entry without a readable stamp shares its day with no other, not even with another such
    // entry, so day moves stop at it.
    const auto sameDay = [](const std::optional<journal::StampTime>& a,
                             const std::optional<journal::StampTime>& b) { return a && b && a->sameDay(*b); };
    switch (move) {
    case Move::nextEntry:
        return here + 1 < count ? std::optional(rows.firstRow(here + 1)) : std::nullopt;
    case Move::previousEntry:
        // From row 12 of an entry that starts at row 10, the first move goes to row 10; only from
        // the very start of row 10 does it go to the entry before.
        if (rows.firstRow(here) == cursor.row && cursor.offset == 0)
            return here > 0 ? std::optional(rows.firstRow(here - 1)) : std::nullopt;
        return rows.firstRow(here);
    case Move::firstEntry:
        return rows.firstRow(0);
    case Move::lastEntry:
        return rows.firstRow(count - 1);
    case Move::nextDay: {
        const std::optional<journal::StampTime> day = dayOf(here);
        // Looks for a different day, not a later one, so entries out of order also end the run.
        for (std::size_t entry = here + 1; entry < count; ++entry) {
            if (!sameDay(dayOf(entry), day))
                return rows.firstRow(entry);
        }
        return std::nullopt;
    }
    case Move::previousDay: {
        const std::optional<journal::StampTime> day = dayOf(here);
        // Back to the first entry of this day, one step into the day before, then back to the
        // first entry of that. With days A A B B B and the cursor in entry 4, entry goes to 2,
        // then 1, then 0.
        std::size_t entry = here;
        while (entry > 0 && sameDay(dayOf(entry - 1), day))
            --entry;
        // The cursor is in the first day shown, even if not in its first entry.
        if (entry == 0)
            return std::nullopt;
        const std::optional<journal::StampTime> before = dayOf(--entry);
        while (entry > 0 && sameDay(dayOf(entry - 1), before))
            --entry;
        return rows.firstRow(entry);
    }
    }
    return std::nullopt;
}

} // namespace

bool EntryMoves::go(JournalView& view, Move move, bool extend)
{
    // Here the cursor's row and the row found both count filtered rows, so neither may be mixed
    // with rows of the whole journal.
    if (const journal::FilteredRows* rows = view.filteredRows()) {
        const std::optional<std::size_t> row = filteredMove(*rows, move, view.cursorPosition());
        if (row)
            view.showRowAtTop(*row, extend);
        return row.has_value();
    }
    const journal::JournalEntries entries(*view.journal());
    const JournalView::Position cursor = view.cursorPosition();
    std::optional<std::size_t> row;
    switch (move) {
    case Move::nextEntry:
        row = entries.nextEntry(cursor.row);
        break;
    case Move::previousEntry:
        // As a paragraph move does: first to the start of the entry the cursor is in.
        row = entries.entryAt(cursor.row);
        if (row && *row == cursor.row && cursor.offset == 0)
            row = entries.previousEntry(cursor.row);
        break;
    case Move::nextDay:
        row = entries.nextDay(cursor.row);
        break;
    case Move::previousDay:
        row = entries.previousDay(cursor.row);
        break;
    case Move::firstEntry:
        row = entries.firstEntry();
        break;
    case Move::lastEntry:
        row = entries.lastEntry();
        break;
    }
    if (!row)
        return false;
    view.showRowAtTop(*row, extend);
    return true;
}

void EntryMoves::addActions(QMenu& menu, JournalView& view)
{
    const auto add = [&](const QString& text, Qt::Key key, Move move) {
        // The view is also the action's context object, so the reference captured is not used once
        // the view is gone. A move from the menu never extends the selection.
        QAction* action = menu.addAction(text, &view, [&view, move] { go(view, move, false); });
        action->setShortcut(QKeySequence(Qt::AltModifier | key));
    };
    add(tr("Next entry"), Qt::Key_Down, Move::nextEntry);
    add(tr("Previous entry"), Qt::Key_Up, Move::previousEntry);
    add(tr("Next day"), Qt::Key_PageDown, Move::nextDay);
    add(tr("Previous day"), Qt::Key_PageUp, Move::previousDay);
    // Left to the view, since go has no place for a date.
    menu.addAction(tr("Go to date\u2026"), &view, &JournalView::goToDateRequested)
        ->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_G));
}
