/*
 * Keeps the stamp index in step with the counted rows and searches it. growTo adds empty blocks
 * and groups, truncate drops them from a block's start, and both refresh the pointers addEntry
 * writes through. The search relies on group values never falling.
 */
#include "journal/read/EntryBlocks.h"

#include <algorithm>

namespace journal {

// The year takes every bit from 20 up, so the severalDays bit has to be masked off beforehand.
StampTime EntryBlocks::unpacked(Packed packed) noexcept
{
    StampTime stamp;
    stamp.minute = static_cast<int>(packed & 63);
    stamp.hour = static_cast<int>(packed >> 6 & 31);
    stamp.day = static_cast<int>(packed >> 11 & 31);
    stamp.month = static_cast<int>(packed >> 16 & 15);
    stamp.year = static_cast<int>(packed >> 20);
    return stamp;
}

void EntryBlocks::growTo(std::size_t blocks)
{
    if (blocks_.size() < blocks)
        blocks_.resize(blocks, 0);
    const std::size_t groups = (blocks + blocksPerGroup - 1) / blocksPerGroup;
    // A new group starts from the one before it; starting at 0 would break the rising order.
    while (groups_.size() < groups)
        groups_.push_back(groups_.empty() ? 0 : groups_.back());
    lastBlock_ = blocks_.empty() ? nullptr : &blocks_.back();
    lastGroup_ = groups_.empty() ? nullptr : &groups_.back();
}

void EntryBlocks::countRows(std::size_t rows)
{
    rows_ = rows;
    // Rounds up: 257 rows need 2 blocks.
    growTo((rows + rowsPerBlock - 1) / rowsPerBlock);
}

void EntryBlocks::truncate(std::size_t rows)
{
    if (rows >= rows_)
        return;
    // Rounds down to a block's start: 700 keeps 512 rows, so counting resumes at row 512.
    rows_ = rows / rowsPerBlock * rowsPerBlock;
    blocks_.resize(rows_ / rowsPerBlock);
    groups_.resize((blocks_.size() + blocksPerGroup - 1) / blocksPerGroup);
    if (!groups_.empty()) {
        // The last group may have lost blocks: its latest stamp is taken again from those kept.
        const std::size_t group = groups_.size() - 1;
        Packed reach = group == 0 ? 0 : groups_[group - 1];
        for (std::size_t block = group * blocksPerGroup; block < blocks_.size(); ++block)
            reach = std::max(reach, latest(block));
        groups_.back() = reach;
    }
    lastBlock_ = blocks_.empty() ? nullptr : &blocks_.back();
    lastGroup_ = groups_.empty() ? nullptr : &groups_.back();
    // The order is known only up to the rows kept; it is checked again from the latest of them.
    last_ = groups_.empty() ? 0 : groups_.back();
}

std::size_t EntryBlocks::firstBlockReaching(Packed stamp) const noexcept
{
    const auto group = static_cast<std::size_t>(
        std::partition_point(groups_.begin(), groups_.end(), [stamp](Packed reach) { return reach < stamp; })
        - groups_.begin());
    if (group == groups_.size())
        return blockCount();
    // Earlier groups all stay below the stamp, so only a block of this group can reach it.
    Packed reach = group == 0 ? 0 : groups_[group - 1];
    // The last group may be only partly filled.
    const std::size_t end = std::min(blockCount(), (group + 1) * blocksPerGroup);
    for (std::size_t block = group * blocksPerGroup; block < end; ++block) {
        reach = std::max(reach, latest(block));
        if (reach >= stamp)
            return block;
    }
    return blockCount();
}

} // namespace journal
