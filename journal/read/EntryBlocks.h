#pragma once

#include "journal/read/EntryStamp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace journal {

// What the load learns of the entries while it counts the rows, so that moves by entry and
// by day and a go-to-date never read the whole journal again: for every block of
// rowsPerBlock rows, the latest stamp of the entries that start in it and whether they all
// fall on one day; for every group of blocksPerGroup blocks, the latest stamp of all the
// blocks up to its end. That running latest stamp only grows, so the first block holding an
// entry on or after a date is found by a binary search over the groups and a look at the
// blocks of one, whether the journal's stamps are in order or not. A block and a group take
// 8 bytes each: about 0.6 MB per GB of typical entries.
//
// A row begins an entry when it starts a line (it does not continue a line cut into rows)
// and begins with a stamp (see entryStamp).
class EntryBlocks {
public:
    static constexpr std::size_t rowsPerBlock = 256;
    static constexpr std::size_t blocksPerGroup = 16;
    // A stamp as one number that orders as the stamps do; 0 is no stamp.
    using Packed = std::uint64_t;
    static Packed packed(const StampTime& stamp) noexcept { return packedStamp(stamp); }
    static StampTime unpacked(Packed packed) noexcept;
    // A stamp's day: the packed bits above the hour and the minute.
    static Packed dayOf(Packed stamp) noexcept { return stamp >> 11; }

    // The row, counted from 0, begins an entry with that stamp; rows come in their order.
    void addEntry(std::size_t row, Packed stamp)
    {
        // The row's block and group are the last ones: countRows() makes none past the rows.
        if (row >= blocks_.size() * rowsPerBlock)
            growTo(row / rowsPerBlock + 1);
        Packed& block = *lastBlock_;
        const Packed latest = std::max(block & stampBits, stamp);
        const Packed spread = block != 0 && dayOf(block & stampBits) != dayOf(stamp) ? severalDays : 0;
        block = latest | (block & severalDays) | spread;
        *lastGroup_ = std::max(*lastGroup_, stamp);
        ordered_ = ordered_ && stamp >= last_;
        last_ = stamp;
    }
    // The rows counted so far, at least one past every row given to addEntry.
    void countRows(std::size_t rows);
    std::size_t rowCount() const noexcept { return rows_; }
    // Forgets the rows from a block's start on, to count them again.
    void truncate(std::size_t rows);
    std::size_t blockCount() const noexcept { return blocks_.size(); }

    // The latest stamp of the entries starting in a block; 0 for a block without entries.
    Packed latest(std::size_t block) const noexcept { return blocks_[block] & stampBits; }
    // Whether the block has entries and all of them are stamped on the day (see dayOf).
    bool allOnDay(std::size_t block, Packed day) const noexcept
    {
        const Packed value = blocks_[block];
        return (value & severalDays) == 0 && value != 0 && dayOf(value) == day;
    }
    // The first block from which some entry is stamped at or after the stamp, or
    // blockCount() when none is yet.
    std::size_t firstBlockReaching(Packed stamp) const noexcept;
    // Whether every entry so far is stamped at or after the one before it.
    bool ordered() const noexcept { return ordered_; }
    std::size_t memoryBytes() const noexcept { return (blocks_.size() + groups_.size()) * sizeof(Packed); }

private:
    // A block's value is its latest stamp, with the top bit set once its entries span days.
    static constexpr Packed severalDays = Packed { 1 } << 63;
    static constexpr Packed stampBits = severalDays - 1;

    // Adds blocks without entries (and their groups) up to the given count.
    void growTo(std::size_t blocks);

    std::deque<Packed> blocks_;
    // Per group, the latest stamp of the blocks up to its end.
    std::deque<Packed> groups_;
    // The last of each: a deque's elements stay where they are as it grows at its end.
    Packed* lastBlock_ = nullptr;
    Packed* lastGroup_ = nullptr;
    std::size_t rows_ = 0;
    Packed last_ = 0;
    bool ordered_ = true;
};

} // namespace journal
