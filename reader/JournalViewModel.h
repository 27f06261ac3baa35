#pragma once

#include "journal/read/JournalRows.h"
#include "reader/ViewPosition.h"

#include <QString>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

// What the journal view shows, without the widget: the rows as text, the cursor and the
// selection's anchor, moves by characters and words as Qt's text editors make them, the
// selected text, and where a shown place is in the journal's bytes. How rows are laid out on
// screen is not its business: moves by screen lines belong to the layout.
class JournalViewModel {
public:
    JournalViewModel();

    // Shows other rows, with the cursor at the very start and nothing selected.
    void setRows(std::shared_ptr<const journal::JournalRows> rows);
    const journal::JournalRows& rows() const { return *rows_; }
    // At least one: a text not yet loaded shows as one empty row.
    std::size_t rowCount() const { return std::max<std::size_t>(rows_->rowCount(), 1); }
    // The rows grew (a journal still loading); what was shown stays as it was.
    void rowsGrew() { }
    // The row as shown: bytes that are not UTF-8 as U+FFFD, a byte 0 as U+2400.
    QString rowText(std::size_t row) const;
    int rowLength(std::size_t row) const { return static_cast<int>(rowText(row).size()); }
    // Forgets the shown text of rows; memory only, nothing changes.
    void trimCache() const;

    ViewPosition cursor() const { return cursor_; }
    ViewPosition anchor() const { return anchor_; }
    bool hasSelection() const { return cursor_ != anchor_; }
    ViewPosition selectionStart() const { return std::min(cursor_, anchor_); }
    ViewPosition selectionEnd() const { return std::max(cursor_, anchor_); }
    // Moves the cursor; the anchor follows unless the selection is being extended.
    void moveCursor(ViewPosition to, bool extend);
    void select(ViewPosition anchor, ViewPosition cursor);
    void selectAll();

    ViewPosition start() const { return {}; }
    ViewPosition end() const;
    // A place kept within the rows and on a character's start.
    ViewPosition clamped(ViewPosition at) const;

    // One character (a grapheme: a letter with its accents, an emoji with its modifiers) on,
    // or back; from a row's end to the next row's start and back.
    ViewPosition nextCharacter(ViewPosition from) const;
    ViewPosition previousCharacter(ViewPosition from) const;
    // To the start of the next word, or back to the start of this or the previous one, with
    // the stops of Qt's text editors: a run of punctuation is a word of its own, spaces
    // belong to the word before them, and a row's end is a stop.
    ViewPosition nextWord(ViewPosition from) const;
    ViewPosition previousWord(ViewPosition from) const;
    // The word a double-click at the place selects, as its start and end.
    std::pair<ViewPosition, ViewPosition> wordAt(ViewPosition at) const;
    // The journal line a triple-click selects: from its first row's start to the start of the
    // line after it (or the end of the text).
    std::pair<ViewPosition, ViewPosition> lineAt(ViewPosition at) const;

    // The text between two places, with line breaks as they stand in the journal.
    QString text(ViewPosition from, ViewPosition to) const;
    QString selectedText() const { return text(selectionStart(), selectionEnd()); }

    // Where a shown place is in its row's bytes, and back.
    std::size_t byteOffset(ViewPosition at) const;
    int shownOffset(std::size_t row, std::size_t byteOffset) const;
    // Where a byte of the journal is shown, and back: find works on the journal's bytes. A
    // byte of a line break is shown at its row's end.
    ViewPosition positionOfByte(std::uint64_t offset) const;
    std::uint64_t journalOffset(ViewPosition at) const;

private:
    std::shared_ptr<const journal::JournalRows> rows_;
    ViewPosition cursor_;
    ViewPosition anchor_;
    mutable std::unordered_map<std::size_t, QString> shown_;
};
