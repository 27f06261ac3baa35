/*
 * Finds entries and days by walking the index's rows a block at a time, reading stamps only in
 * blocks that the summaries in EntryBlocks do not rule out. The two walks, forward and backward,
 * take a test for a stamp and a test for skipping a block, and the searches by entry, day and time
 * are built from them. Both leave out the row they are given, so callers that want it included
 * test it themselves.
 */
#include "journal/read/JournalEntries.h"

#include "journal/read/JournalIndex.h"

#include <algorithm>

namespace journal {

namespace {

    constexpr std::size_t blockRows = EntryBlocks::rowsPerBlock;
    constexpr auto dayOf = EntryBlocks::dayOf;

    bool anyStamp(EntryBlocks::Packed /*stamp*/) { return true; }
    bool blockWithoutEntries(const EntryBlocks& blocks, std::size_t block)
    {
        // 0 is free to mean no entry, because a stamp's year is at least 1.
        return blocks.latest(block) == 0;
    }

} // namespace

std::optional<StampTime> JournalEntries::stampOf(std::size_t row) const
{
    // A row whose predecessor has no line break continues the same line, so text in it that looks
    // like a stamp begins no entry.
    if (row >= index_.rowCount() || (row > 0 && index_.lineBreak(row - 1).empty()))
        return std::nullopt;
    return entryStamp(index_.rowPrefix(row, maxStampBytes));
}

template <typename Accept, typename SkipBlock>
std::optional<std::size_t> JournalEntries::forward(
    std::size_t after, Accept accept, SkipBlock skipBlock) const
{
    const EntryBlocks& blocks = index_.entryBlocks();
    // The index and its block summaries may have counted different numbers of rows; only rows
    // known to both are walked.
    const std::size_t rows = std::min(index_.rowCount(), blocks.rowCount());
    std::size_t row = after + 1;
    while (row < rows) {
        const std::size_t block = row / blockRows;
        if (blockWithoutEntries(blocks, block) || skipBlock(block)) {
            // The walk may have entered this block part way, but a reason to skip the whole block
            // holds for its remaining rows too.
            row = (block + 1) * blockRows;
            continue;
        }
        const std::size_t end = std::min(rows, (block + 1) * blockRows);
        for (; row < end; ++row) {
            if (const auto stamp = stampOf(row); stamp && accept(EntryBlocks::packed(*stamp)))
                return row;
        }
    }
    return std::nullopt;
}

template <typename Accept, typename SkipBlock>
std::optional<std::size_t> JournalEntries::backward(
    std::size_t before, Accept accept, SkipBlock skipBlock) const
{
    const EntryBlocks& blocks = index_.entryBlocks();
    std::size_t row = std::min<std::size_t>({ before, index_.rowCount(), blocks.rowCount() });
    while (row > 0) {
        // row is one past the next row to test, hence the - 1: at row == 2 * blockRows the next
        // candidate lies in block 1, not 2. Setting row to a block's start therefore moves on to
        // the last row of the block before.
        const std::size_t block = (row - 1) / blockRows;
        if (blockWithoutEntries(blocks, block) || skipBlock(block)) {
            row = block * blockRows;
            continue;
        }
        for (const std::size_t start = block * blockRows; row > start;) {
            --row;
            if (const auto stamp = stampOf(row); stamp && accept(EntryBlocks::packed(*stamp)))
                return row;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> JournalEntries::entryAt(std::size_t row) const
{
    if (stampOf(row))
        return row;
    return previousEntry(row);
}

std::optional<std::size_t> JournalEntries::nextEntry(std::size_t row) const
{
    return forward(row, anyStamp, [](std::size_t) { return false; });
}

std::optional<std::size_t> JournalEntries::previousEntry(std::size_t row) const
{
    return backward(row, anyStamp, [](std::size_t) { return false; });
}

std::optional<std::size_t> JournalEntries::firstEntry() const
{
    if (stampOf(0))
        return 0;
    return nextEntry(0);
}

std::optional<std::size_t> JournalEntries::lastEntry() const { return previousEntry(index_.rowCount()); }

std::optional<std::size_t> JournalEntries::nextDay(std::size_t row) const
{
    const std::optional<std::size_t> entry = entryAt(row);
    if (!entry)
        return firstEntry();
    // entryAt returns only rows whose stamp was read, so the stamp is there to dereference.
    const Packed day = dayOf(EntryBlocks::packed(*stampOf(*entry)));
    const EntryBlocks& blocks = index_.entryBlocks();
    // Days are compared for being different, not later, so an entry out of order with an earlier
    // date also counts as the next day.
    return forward(
        *entry, [day](Packed stamp) { return dayOf(stamp) != day; },
        [&blocks, day](std::size_t block) { return blocks.allOnDay(block, day); });
}

std::optional<std::size_t> JournalEntries::previousDay(std::size_t row) const
{
    const std::optional<std::size_t> entry = entryAt(row);
    if (!entry)
        return std::nullopt;
    const EntryBlocks& blocks = index_.entryBlocks();
    const auto allOn = [&blocks](Packed day) {
        return [&blocks, day](std::size_t block) { return blocks.allOnDay(block, day); };
    };
    const Packed day = dayOf(EntryBlocks::packed(*stampOf(*entry)));
    // With entries on 1, 2, 2 and 3 May in rows 0 to 3, starting from row 3 this finds row 2, the
    // last entry of another day. The second walk then finds row 0, and the entry after it, row 1,
    // is the answer.
    const std::optional<std::size_t> before = backward(
        *entry, [day](Packed stamp) { return dayOf(stamp) != day; }, allOn(day));
    if (!before)
        return std::nullopt;
    // Back over the entries of that day, to the first of them.
    const Packed previous = dayOf(EntryBlocks::packed(*stampOf(*before)));
    const std::optional<std::size_t> earlier = backward(
        *before, [previous](Packed stamp) { return dayOf(stamp) != previous; }, allOn(previous));
    // Nothing earlier on another day means that day opens the journal, so its first entry is the
    // journal's first.
    return earlier ? nextEntry(*earlier) : firstEntry();
}

JournalEntries::Answer JournalEntries::firstOnOrAfter(const StampTime& time) const
{
    const EntryBlocks& blocks = index_.entryBlocks();
    const Packed wanted = EntryBlocks::packed(time);
    const std::size_t block = blocks.firstBlockReaching(wanted);
    if (block < blocks.blockCount()) {
        const std::size_t from = block * blockRows;
        // The block's first row is tested here because forward starts at the row after the one it
        // is given.
        if (const auto stamp = stampOf(from); stamp && EntryBlocks::packed(*stamp) >= wanted)
            return { Answer::Kind::found, from };
        const auto found = forward(
            from, [wanted](Packed stamp) { return stamp >= wanted; }, [](std::size_t) { return false; });
        if (found)
            return { Answer::Kind::found, *found };
    }
    // Until the index is complete, rows still to come may hold such an entry, so a failed search
    // is not yet final.
    return { index_.complete() ? Answer::Kind::none : Answer::Kind::waiting, 0 };
}

} // namespace journal
