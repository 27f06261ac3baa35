#include "reader/EntryMoves.h"

#include "journal/read/JournalEntries.h"
#include "journal/read/JournalIndex.h"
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

constexpr std::array<Binding, 6> bindings { {
    { Qt::Key_Down, EntryMoves::Move::nextEntry },
    { Qt::Key_Up, EntryMoves::Move::previousEntry },
    { Qt::Key_PageDown, EntryMoves::Move::nextDay },
    { Qt::Key_PageUp, EntryMoves::Move::previousDay },
    { Qt::Key_Home, EntryMoves::Move::firstEntry },
    { Qt::Key_End, EntryMoves::Move::lastEntry },
} };

QString tr(const char* text) { return QCoreApplication::translate("EntryMoves", text); }

} // namespace

bool EntryMoves::keyPress(JournalView& view, QKeyEvent* event)
{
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

bool EntryMoves::go(JournalView& view, Move move, bool extend)
{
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
        QAction* action = menu.addAction(text, &view, [&view, move] { go(view, move, false); });
        action->setShortcut(QKeySequence(Qt::AltModifier | key));
    };
    add(tr("Next entry"), Qt::Key_Down, Move::nextEntry);
    add(tr("Previous entry"), Qt::Key_Up, Move::previousEntry);
    add(tr("Next day"), Qt::Key_PageDown, Move::nextDay);
    add(tr("Previous day"), Qt::Key_PageUp, Move::previousDay);
    menu.addAction(tr("Go to date\u2026"), &view, &JournalView::goToDateRequested)
        ->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_G));
}
