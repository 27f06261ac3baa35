#pragma once

#include "journal/read/JournalRows.h"
#include "journal/search/MatchingEntries.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace journal {

// Some entries of a journal shown as one text: the entries one after the other, in the
// journal's order, as if the other entries were cut out. The rows are those of that text (see
// JournalRows), read on demand from the journal's own rows: for each entry only where it lies
// in the journal and where it lies in the shown text are kept, so the memory grows with the
// number of entries, not their size.
//
// Offsets are the shown text's own; journalOffset() and shownOffset() map them to the
// journal's bytes and back.
class FilteredRows final : public JournalRows {
public:
    explicit FilteredRows(std::shared_ptr<const JournalRows> journal);

    // Adds an entry after the last; entries come in the journal's order and never overlap.
    void append(const MatchingEntries::Entry& entry);
    // No entry follows: the text ends, and when it ends with a line break (or has no entry at
    // all) an empty last row follows, as in any text.
    void setComplete();
    bool complete() const noexcept { return complete_; }

    std::size_t entryCount() const noexcept { return entries_.size(); }
    // The entry's bytes in the journal.
    std::uint64_t entryStart(std::size_t entry) const noexcept { return entries_[entry].start; }
    std::uint64_t entryEnd(std::size_t entry) const noexcept;
    // Where the entry starts in the shown text.
    std::uint64_t entryShownStart(std::size_t entry) const noexcept { return entries_[entry].shownStart; }
    // The first shown row of an entry, and the entry a shown row belongs to (the last one for
    // the empty row after the text).
    std::size_t firstRow(std::size_t entry) const noexcept { return entries_[entry].firstRow; }
    std::size_t entryOfRow(std::size_t row) const noexcept;
    // The entry directly follows the one before it in the journal, nothing cut out between.
    bool followsPrevious(std::size_t entry) const noexcept;

    // The journal's byte shown at a shown offset; an offset past the shown text is the end of
    // the last entry.
    std::uint64_t journalOffset(std::uint64_t shown) const noexcept;
    // Where a byte of the journal is shown, when it is.
    std::optional<std::uint64_t> shownOffset(std::uint64_t journalOffset) const noexcept;
    // The first entry that ends after the journal's byte, if any.
    std::optional<std::size_t> entryReaching(std::uint64_t journalOffset) const noexcept;

    std::size_t rowCount() const override;
    std::string row(std::size_t index) const override;
    std::string_view lineBreak(std::size_t index) const override;
    std::uint64_t rowStart(std::size_t index) const override;
    RowPosition rowAt(std::uint64_t offset) const override;

    // Memory held for the entries, besides the object itself.
    std::size_t memoryBytes() const noexcept;

private:
    struct Shown {
        std::uint64_t start; // in the journal
        std::uint64_t shownStart;
        std::size_t firstRow;
        // The journal's row it starts at, looked up when first read.
        mutable std::size_t journalRow;
    };

    // The journal's row a shown row is, or nothing for the empty row after the text.
    std::optional<std::size_t> journalRow(std::size_t row) const;
    bool hasTrailingRow() const;

    std::shared_ptr<const JournalRows> journal_;
    std::deque<Shown> entries_;
    std::uint64_t shownBytes_ = 0;
    std::size_t rows_ = 0;
    std::uint64_t lastEnd_ = 0;
    bool complete_ = false;
};

} // namespace journal
