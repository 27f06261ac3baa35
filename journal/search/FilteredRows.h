#pragma once

#include "journal/read/JournalRows.h"
#include "journal/search/MatchingEntries.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // What is kept of an entry shown.
    struct Shown {
        std::uint64_t start; // in the journal
        std::uint64_t shownStart;
        std::size_t firstRow;
        // The journal's row it starts at, looked up when first read.
        mutable std::size_t journalRow;
    };

public:
    explicit FilteredRows(std::shared_ptr<const JournalRows> journal);

    // Entries to add after those shown, made ready away from the rows: on the thread that finds
    // them, so that the memory they take is first touched there and adding them costs the
    // rows' owner next to nothing.
    class Batch {
    public:
        // Adds an entry after the last; entries come in the journal's order and never overlap.
        void add(const MatchingEntries::Entry& entry);
        bool empty() const noexcept { return shown_.empty(); }
        std::size_t size() const noexcept { return shown_.size(); }
        // The batch for the entries that follow this one's.
        Batch following() const { return Batch(bytes_, rows_, lastEnd_); }
        // Gives back the room reserved for more entries.
        void shrink() { shown_.shrink_to_fit(); }

    private:
        friend class FilteredRows;
        Batch(std::uint64_t bytes, std::size_t rows, std::uint64_t lastEnd)
            : bytes_(bytes)
            , rows_(rows)
            , lastEnd_(lastEnd)
        {
        }
        std::vector<Shown> shown_;
        std::uint64_t bytes_;
        std::size_t rows_;
        std::uint64_t lastEnd_;
    };
    // A batch for the entries that follow those shown now.
    Batch batch() const { return Batch(shownBytes_, rows_, lastEnd_); }
    // Adds a batch made by batch(), or by following() the batch added last.
    void append(Batch batch);
    // No entry follows: the text ends, and when it ends with a line break (or has no entry at
    // all) an empty last row follows, as in any text.
    void setComplete();
    bool complete() const noexcept { return complete_; }

    std::size_t entryCount() const noexcept { return count_; }
    // The entry's bytes in the journal.
    std::uint64_t entryStart(std::size_t entry) const noexcept { return at(entry).start; }
    std::uint64_t entryEnd(std::size_t entry) const noexcept;
    // Where the entry starts in the shown text.
    std::uint64_t entryShownStart(std::size_t entry) const noexcept { return at(entry).shownStart; }
    // The first shown row of an entry, and the entry a shown row belongs to (the last one for
    // the empty row after the text).
    std::size_t firstRow(std::size_t entry) const noexcept { return at(entry).firstRow; }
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
    const Shown& at(std::size_t entry) const noexcept;
    // The last entry whose key is at or before value, if any.
    template <typename Key> std::optional<std::size_t> lastAtOrBefore(std::uint64_t value, Key key) const;

    // The journal's row a shown row is, or nothing for the empty row after the text.
    std::optional<std::size_t> journalRow(std::size_t row) const;
    bool hasTrailingRow() const;

    std::shared_ptr<const JournalRows> journal_;
    // The entries in the batches they came in, and the first entry of each batch.
    std::vector<std::vector<Shown>> chunks_;
    std::vector<std::size_t> chunkStarts_;
    std::size_t count_ = 0;
    std::uint64_t shownBytes_ = 0;
    std::size_t rows_ = 0;
    std::uint64_t lastEnd_ = 0;
    bool complete_ = false;
};

} // namespace journal
