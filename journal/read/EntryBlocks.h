#pragma once

#include "journal/read/EntryStamp.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace journal {

// What the load learns of the entries while it counts the rows, so that moves by entry and
// by day and a go-to-date never read the whole journal again: for every block of
// rowsPerBlock rows, the earliest and latest stamp of the entries that start in it, and the
// latest stamp of all the blocks up to it. That running latest stamp only grows, so the
// first block holding an entry on or after a date is found by a binary search whether the
// journal's stamps are in order or not.
//
// A row begins an entry when it starts a line (it does not continue a line cut into rows)
// and begins with a stamp (see entryStamp).
class EntryBlocks {
public:
    static constexpr std::size_t rowsPerBlock = 256;
    // A stamp as one number that orders as the stamps do; 0 is no stamp.
    using Packed = std::uint64_t;
    static Packed packed(const StampTime& stamp) noexcept;
    static StampTime unpacked(Packed packed) noexcept;

    // The next row, counted from 0: what it begins with (a maxStampBytes prefix is enough),
    // and whether it starts a line.
    void addRow(std::string_view prefix, bool startsLine);
    std::size_t rowCount() const noexcept { return rows_; }
    // Forgets the rows from a block's start on, to count them again.
    void truncate(std::size_t rows);
    std::size_t blockCount() const noexcept { return blocks_.size(); }

    // The earliest and latest stamp of the entries starting in a block; 0 for a block
    // without entries.
    Packed earliest(std::size_t block) const noexcept { return blocks_[block].earliest; }
    Packed latest(std::size_t block) const noexcept { return blocks_[block].latest; }
    // The first block from which some entry is stamped at or after the stamp, or
    // blockCount() when none is yet.
    std::size_t firstBlockReaching(Packed stamp) const noexcept;
    // Whether every entry so far is stamped at or after the one before it.
    bool ordered() const noexcept { return ordered_; }
    std::size_t memoryBytes() const noexcept { return blocks_.size() * sizeof(Block); }

private:
    struct Block {
        Packed earliest = 0;
        Packed latest = 0;
        Packed latestSoFar = 0;
    };

    std::deque<Block> blocks_;
    std::size_t rows_ = 0;
    Packed last_ = 0;
    bool ordered_ = true;
};

} // namespace journal
