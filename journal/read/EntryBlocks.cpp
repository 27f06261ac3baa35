#include "journal/read/EntryBlocks.h"

#include <algorithm>

namespace journal {

EntryBlocks::Packed EntryBlocks::packed(const StampTime& stamp) noexcept
{
    // Year, month, day, hour and minute in fields of 14, 4, 5, 5 and 6 bits: a year is never 0.
    return ((((static_cast<Packed>(stamp.year) << 4 | static_cast<Packed>(stamp.month)) << 5
                 | static_cast<Packed>(stamp.day))
                    << 5
                | static_cast<Packed>(stamp.hour))
               << 6)
        | static_cast<Packed>(stamp.minute);
}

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

void EntryBlocks::addRow(std::string_view prefix, bool startsLine)
{
    if (rows_++ % rowsPerBlock == 0)
        blocks_.push_back({ 0, 0, blocks_.empty() ? 0 : blocks_.back().latestSoFar });
    // Most note lines fail at their first byte; only a digit can begin a stamp.
    if (!startsLine || prefix.empty() || prefix.front() < '0' || prefix.front() > '9')
        return;
    const std::optional<StampTime> stamp = entryStamp(prefix);
    if (!stamp)
        return;
    const Packed value = packed(*stamp);
    Block& block = blocks_.back();
    block.earliest = block.earliest == 0 ? value : std::min(block.earliest, value);
    block.latest = std::max(block.latest, value);
    block.latestSoFar = std::max(block.latestSoFar, value);
    ordered_ = ordered_ && value >= last_;
    last_ = value;
}

void EntryBlocks::truncate(std::size_t rows)
{
    if (rows >= rows_)
        return;
    rows_ = rows / rowsPerBlock * rowsPerBlock;
    blocks_.resize(rows_ / rowsPerBlock);
    // The order is known only up to the rows kept; it is checked again from the latest of them.
    last_ = blocks_.empty() ? 0 : blocks_.back().latestSoFar;
}

std::size_t EntryBlocks::firstBlockReaching(Packed stamp) const noexcept
{
    const auto found = std::partition_point(
        blocks_.begin(), blocks_.end(), [stamp](const Block& block) { return block.latestSoFar < stamp; });
    return static_cast<std::size_t>(found - blocks_.begin());
}

} // namespace journal
