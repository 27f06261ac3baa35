#pragma once

class JournalView;
class QKeyEvent;
class QMenu;

// Moves through the journal shown by entry and by day: Alt+Down and Alt+Up to the next and
// previous entry, Alt+PageDown and Alt+PageUp to the first entry of the next and previous
// day, Alt+Home and Alt+End to the first and last entry, each with Shift to select; the same
// in the view's context menu, with "Go to date…". The entry moved to is shown at the top.
class EntryMoves {
public:
    enum class Move { nextEntry, previousEntry, nextDay, previousDay, firstEntry, lastEntry };

    // True when the key was one of the moves (done, or nowhere to go).
    static bool keyPress(JournalView& view, QKeyEvent* event);
    static void addActions(QMenu& menu, JournalView& view);
    // False when there is no such entry: the cursor stays.
    static bool go(JournalView& view, Move move, bool extend);
};
