#pragma once

#include "journal/read/ByteSource.h"
#include "journal/read/EntryBlocks.h"
#include "journal/read/JournalRows.h"
#include "journal/read/RowScanner.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// The journal's rows read from a ByteSource in slices, without holding the text: it keeps
// where every rowsPerBlock-th row starts, finds the rows in between by reading that block
// again, and remembers the last blocks it read, so that scrolling reads each block once.
// The rows are those JournalLines makes of the text up to its first Ctrl-Z.
//
// While loading, rowCount() counts the rows whose bytes and line break are settled; the row
// the loaded bytes end in is not one of them yet (a CR at the end of a slice may still become
// CR LF, a long line may still be cut). So rowCount() only grows, and a row once counted keeps
// its bytes and break for as long as the file keeps its bytes. It can be 0 until the first
// slice: a first slice of at least maxRowBytes + 2 bytes settles a row, or the whole text.
//
// When another program shrinks or rewrites the file, rows read again come back shorter or
// empty, and hold only bytes read from the file; rowCount() never drops.
//
// Not thread-safe: load and read rows from one thread (the view's, in slices between events).
class JournalIndex final : public JournalRows {
public:
    static constexpr std::size_t rowsPerBlock = 64;
    // What one loadSome() step reads at once, into the one buffer the load keeps.
    static constexpr std::size_t sliceBytes = std::size_t { 256 } * 1024;

    explicit JournalIndex(std::unique_ptr<ByteSource> source);

    // Reads and indexes up to maxBytes more of the text; true once the whole text is indexed
    // (its end, a Ctrl-Z, or a read that gave fewer bytes than asked).
    bool loadSome(std::size_t maxBytes);
    // The source holds more bytes now, appended after the text's end (the file grew): the
    // load goes on, from the start of the last block of entries, counted again with what
    // follows. Until loadSome() has passed the old end, rowCount() may be below what it was.
    // False, and nothing changes, unless the index is complete and its text was not ended by
    // a Ctrl-Z (whatever follows a Ctrl-Z is not shown).
    bool resumeAfterGrowth();
    // Loads for about the given time, in whole slices; true once the whole text is indexed.
    bool loadFor(std::chrono::microseconds budget);
    bool complete() const noexcept { return scanner_.ended(); }
    // How much of the text has been read and indexed.
    std::uint64_t loadedBytes() const noexcept { return scanner_.scanned(); }
    // Where the counted rows end: once complete(), the end of the text.
    std::uint64_t textEnd() const noexcept { return scanner_.rowStart(); }

    std::size_t rowCount() const override { return rows_; }
    // Empty for a row past rowCount().
    std::string row(std::size_t index) const override;
    // The first maxBytes bytes of a row (all of it when shorter), without copying the rest.
    std::string rowPrefix(std::size_t index, std::size_t maxBytes) const;
    // A string literal, valid for ever.
    std::string_view lineBreak(std::size_t index) const override;
    // Where the row starts in the text; rowStart(rowCount()) is textEnd().
    std::uint64_t rowStart(std::size_t index) const override;
    // The row holding the byte at offset; an offset at or past textEnd() is the end of the
    // last row, its line break included. {0, 0} while there is no row.
    RowPosition rowAt(std::uint64_t offset) const override;

    const ByteSource& source() const noexcept { return *source_; }
    ByteSource& source() noexcept { return *source_; }
    // The entries among the rows counted so far.
    const EntryBlocks& entryBlocks() const noexcept { return entries_; }
    // Memory held for the rows, besides the object itself.
    std::size_t indexBytes() const noexcept;

private:
    struct RowSpan {
        std::uint32_t start; // from the block's start
        std::uint32_t contentEnd;
        RowScanner::Break lineBreak;
    };
    struct Block {
        std::size_t index = 0;
        std::uint64_t start = 0;
        std::vector<RowSpan> rows;
        std::string bytes; // the block's bytes when it is small enough to keep
        bool holdsBytes = false;
    };

    // The load's slice holds the bytes from sliceStart on: a row that starts a line and a
    // digit is read there for a stamp, or in the carried bytes when it began in an earlier
    // slice. Only a digit can begin a stamp, and most note lines fail at that first byte.
    void noteRow(const RowScanner::Row& row, std::uint64_t sliceStart)
    {
        const bool startsLine = nextStartsLine_;
        nextStartsLine_ = row.lineBreak != RowScanner::Break::none;
        if (!startsLine || row.contentEnd == row.start)
            return;
        // A row that began before the carried bytes is read again whole, whatever it begins with.
        const char first = row.start >= sliceStart           ? slice_[row.start - sliceStart]
            : row.start == carriedStart_ && carriedSize_ > 0 ? carried_[0]
                                                             : '0';
        if (first < '0' || first > '9')
            return;
        const EntryBlocks::Packed stamp = row.start >= sliceStart
            ? packedEntryStamp(slice_.get() + (row.start - sliceStart),
                static_cast<std::size_t>(std::min<std::uint64_t>(row.contentEnd - row.start, maxStampBytes)),
                slice_.get() + sliceBytes)
            : carriedStamp(row, sliceStart);
        if (stamp != 0)
            entries_.addEntry(rows_, stamp);
    }
    EntryBlocks::Packed carriedStamp(const RowScanner::Row& row, std::uint64_t sliceStart) const;
    // Keeps the first bytes of the row the slice ends in, for its stamp in the next slice.
    void carryRowStart(std::uint64_t sliceStart, std::size_t sliceSize);
    void countRow(const RowScanner::Row& row)
    {
        if (++rows_ % rowsPerBlock == 0)
            blockStarts_.push_back(row.next);
    }
    const Block& block(std::size_t index) const;
    std::unique_ptr<Block> readBlock(std::size_t index, std::size_t rows) const;
    const RowSpan& span(std::size_t index, const Block** owner) const;

    std::unique_ptr<ByteSource> source_;
    RowScanner scanner_;
    std::size_t rows_ = 0;
    // Where rows 0, rowsPerBlock, 2 * rowsPerBlock... start. A deque grows without copying
    // what it holds, so the index never stands twice in memory.
    std::deque<std::uint64_t> blockStarts_ { 0 };
    std::unique_ptr<char[]> slice_;
    EntryBlocks entries_;
    // The first bytes of the row not given yet, from carriedStart_ on, as far as they are read.
    std::array<char, maxStampBytes> carried_ {};
    std::uint64_t carriedStart_ = 0;
    std::size_t carriedSize_ = 0;
    // Whether the next row starts a line, rather than continuing one cut into rows.
    bool nextStartsLine_ = true;
    bool endedByCtrlZ_ = false;
    // The blocks read last, the most recent first.
    mutable std::vector<std::unique_ptr<Block>> recent_;
};

} // namespace journal
