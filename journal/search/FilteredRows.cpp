/*
 * Presents selected journal entries as one continuous text by translating rows and offsets between
 * the two. Entries arrive in batches that continue the running totals of bytes and rows, and each
 * batch is kept as its own chunk. A lookup finds the chunk and then the entry by binary search,
 * shifts the position by the entry's distance from its place in the journal, and asks the
 * journal's rows for the rest. Journal rows are looked up on first use and remembered in the
 * entry, so const reads can write to it.
 */
#include "journal/search/FilteredRows.h"

#include <algorithm>
#include <limits>

namespace journal {

namespace {

    // Marks a journal row still to be looked up; 0 would not do, being a real row.
    constexpr std::size_t notLookedUp = std::numeric_limits<std::size_t>::max();

} // namespace

FilteredRows::FilteredRows(std::shared_ptr<const JournalRows> journal)
    : journal_(std::move(journal))
{
}

void FilteredRows::Batch::add(const MatchingEntries::Entry& entry)
{
    // Stored before the totals grow, since they are this entry's start. In a first batch, entries
    // [100, 150) with 3 rows and [200, 230) with 2 get shown starts 0 and 50 and first rows 0 and
    // 3.
    shown_.push_back({ entry.start, bytes_, rows_, notLookedUp });
    bytes_ += entry.end - entry.start;
    rows_ += entry.rows;
    lastEnd_ = entry.end;
}

void FilteredRows::append(Batch batch)
{
    // No chunk is ever empty: lastAtOrBefore() reads the front of each one it probes.
    if (batch.empty())
        return;
    chunkStarts_.push_back(count_);
    count_ += batch.shown_.size();
    chunks_.push_back(std::move(batch.shown_));
    // The batch began from the totals at its creation, so these replace the old values rather than
    // add to them.
    shownBytes_ = batch.bytes_;
    rows_ = batch.rows_;
    lastEnd_ = batch.lastEnd_;
}

const FilteredRows::Shown& FilteredRows::at(std::size_t entry) const noexcept
{
    // Needs entry < count_. With chunk starts 0 and 5, entry 4 is the fifth of the first chunk and
    // entry 5 the first of the second.
    const auto chunk = std::upper_bound(chunkStarts_.begin(), chunkStarts_.end(), entry) - 1;
    const auto index = static_cast<std::size_t>(chunk - chunkStarts_.begin());
    return chunks_[index][entry - *chunk];
}

// The key must not decrease from entry to entry. Among equal keys the last entry wins.
template <typename Key>
std::optional<std::size_t> FilteredRows::lastAtOrBefore(std::uint64_t value, Key key) const
{
    const auto chunk = std::upper_bound(
        chunks_.begin(), chunks_.end(), value, [&key](std::uint64_t wanted, const std::vector<Shown>& shown) {
            return wanted < key(shown.front());
        });
    if (chunk == chunks_.begin())
        return std::nullopt;
    const std::vector<Shown>& shown = *(chunk - 1);
    const auto after = std::upper_bound(shown.begin(), shown.end(), value,
        [&key](std::uint64_t wanted, const Shown& entry) { return wanted < key(entry); });
    return chunkStarts_[static_cast<std::size_t>(chunk - 1 - chunks_.begin())]
        + static_cast<std::size_t>(after - shown.begin()) - 1;
}

void FilteredRows::setComplete() { complete_ = true; }

std::uint64_t FilteredRows::entryEnd(std::size_t entry) const noexcept
{
    // Ends are not stored: an entry's length is the distance to the next shown start, and only the
    // last entry needs lastEnd_.
    return entry + 1 < count_ ? at(entry).start + at(entry + 1).shownStart - at(entry).shownStart : lastEnd_;
}

bool FilteredRows::followsPrevious(std::size_t entry) const noexcept
{
    return entry > 0 && entry < count_ && entryEnd(entry - 1) == at(entry).start;
}

std::size_t FilteredRows::entryOfRow(std::size_t row) const noexcept
{
    return lastAtOrBefore(row, [](const Shown& shown) { return shown.firstRow; }).value_or(0);
}

bool FilteredRows::hasTrailingRow() const
{
    // Until then more entries may follow, and their first row would take this row's place.
    if (!complete_)
        return false;
    // The shown text ends with a line break, or is empty.
    return rows_ == 0 || !journal_->lineBreak(*journalRow(rows_ - 1)).empty();
}

std::size_t FilteredRows::rowCount() const { return rows_ + (hasTrailingRow() ? 1 : 0); }

std::optional<std::size_t> FilteredRows::journalRow(std::size_t row) const
{
    if (row >= rows_)
        return std::nullopt;
    const Shown& shown = at(entryOfRow(row));
    if (shown.journalRow == notLookedUp)
        shown.journalRow = journal_->rowAt(shown.start).row;
    // An entry's rows are consecutive in the journal too: if it starts at shown row 3 and journal
    // row 40, shown row 4 is journal row 41.
    return shown.journalRow + (row - shown.firstRow);
}

std::string FilteredRows::row(std::size_t index) const
{
    const std::optional<std::size_t> inJournal = journalRow(index);
    return inJournal ? journal_->row(*inJournal) : std::string();
}

std::string_view FilteredRows::lineBreak(std::size_t index) const
{
    const std::optional<std::size_t> inJournal = journalRow(index);
    return inJournal ? journal_->lineBreak(*inJournal) : std::string_view();
}

std::uint64_t FilteredRows::rowStart(std::size_t index) const
{
    const std::optional<std::size_t> inJournal = journalRow(index);
    if (!inJournal)
        return shownBytes_;
    const Shown& shown = at(entryOfRow(index));
    return shown.shownStart + (journal_->rowStart(*inJournal) - shown.start);
}

JournalRows::RowPosition FilteredRows::rowAt(std::uint64_t offset) const
{
    if (rows_ == 0)
        return { 0, 0 };
    // Past the end, the place is the empty last row if there is one, otherwise the end of the last
    // row.
    if (offset >= shownBytes_) {
        if (hasTrailingRow())
            return { rows_, 0 };
        const std::size_t last = rows_ - 1;
        return { last, static_cast<std::size_t>(shownBytes_ - rowStart(last)) };
    }
    const Shown& shown
        = at(lastAtOrBefore(offset, [](const Shown& entry) { return entry.shownStart; }).value_or(0));
    // The subtraction below needs the real row, not the marker.
    if (shown.journalRow == notLookedUp)
        shown.journalRow = journal_->rowAt(shown.start).row;
    const RowPosition inJournal = journal_->rowAt(shown.start + (offset - shown.shownStart));
    return { shown.firstRow + (inJournal.row - shown.journalRow), inJournal.offset };
}

std::uint64_t FilteredRows::journalOffset(std::uint64_t shown) const noexcept
{
    if (count_ == 0)
        return 0;
    if (shown >= shownBytes_)
        return lastEnd_;
    // Where two entries meet, the later one wins: with the entries [100, 150) and [200, 230),
    // shown offset 50 is journal byte 200, not 150.
    const Shown& entry
        = at(lastAtOrBefore(shown, [](const Shown& candidate) { return candidate.shownStart; }).value_or(0));
    return entry.start + (shown - entry.shownStart);
}

std::optional<std::size_t> FilteredRows::entryReaching(std::uint64_t journalOffset) const noexcept
{
    const std::optional<std::size_t> before
        = lastAtOrBefore(journalOffset, [](const Shown& entry) { return entry.start; });
    if (before && journalOffset < entryEnd(*before))
        return before;
    // The byte lies in a gap, before the first entry or after the last: for the same entries, 170
    // gives entry 1 and 230 gives nothing.
    const std::size_t next = before ? *before + 1 : 0;
    if (next >= count_)
        return std::nullopt;
    return next;
}

std::optional<std::uint64_t> FilteredRows::shownOffset(std::uint64_t journalOffset) const noexcept
{
    const std::optional<std::size_t> entry = entryReaching(journalOffset);
    // entryReaching() may return an entry that starts after the byte; the byte itself is then cut
    // out and has no shown offset.
    if (entry && at(*entry).start <= journalOffset)
        return at(*entry).shownStart + (journalOffset - at(*entry).start);
    // The end of the last entry is where the shown text ends.
    if (count_ > 0 && journalOffset == lastEnd_)
        return shownBytes_;
    return std::nullopt;
}

std::size_t FilteredRows::memoryBytes() const noexcept
{
    // Counts capacity, not size, so room reserved but unused is included.
    std::size_t bytes
        = chunks_.capacity() * sizeof(std::vector<Shown>) + chunkStarts_.capacity() * sizeof(std::size_t);
    for (const std::vector<Shown>& chunk : chunks_)
        bytes += chunk.capacity() * sizeof(Shown);
    return bytes;
}

} // namespace journal
