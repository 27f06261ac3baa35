#include "journal/search/FilteredRows.h"

#include <algorithm>
#include <limits>

namespace journal {

namespace {

    constexpr std::size_t notLookedUp = std::numeric_limits<std::size_t>::max();

} // namespace

FilteredRows::FilteredRows(std::shared_ptr<const JournalRows> journal)
    : journal_(std::move(journal))
{
}

void FilteredRows::append(const MatchingEntries::Entry& entry)
{
    entries_.push_back({ entry.start, shownBytes_, rows_, notLookedUp });
    shownBytes_ += entry.end - entry.start;
    rows_ += entry.rows;
    lastEnd_ = entry.end;
}

void FilteredRows::setComplete() { complete_ = true; }

std::uint64_t FilteredRows::entryEnd(std::size_t entry) const noexcept
{
    return entry + 1 < entries_.size()
        ? entries_[entry].start + entries_[entry + 1].shownStart - entries_[entry].shownStart
        : lastEnd_;
}

bool FilteredRows::followsPrevious(std::size_t entry) const noexcept
{
    return entry > 0 && entry < entries_.size() && entryEnd(entry - 1) == entries_[entry].start;
}

std::size_t FilteredRows::entryOfRow(std::size_t row) const noexcept
{
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), row,
        [](std::size_t wanted, const Shown& shown) { return wanted < shown.firstRow; });
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - entries_.begin() - 1, 0));
}

bool FilteredRows::hasTrailingRow() const
{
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
    const Shown& shown = entries_[entryOfRow(row)];
    if (shown.journalRow == notLookedUp)
        shown.journalRow = journal_->rowAt(shown.start).row;
    return shown.journalRow + (row - shown.firstRow);
}

std::string FilteredRows::row(std::size_t index) const
{
    const std::optional<std::size_t> at = journalRow(index);
    return at ? journal_->row(*at) : std::string();
}

std::string_view FilteredRows::lineBreak(std::size_t index) const
{
    const std::optional<std::size_t> at = journalRow(index);
    return at ? journal_->lineBreak(*at) : std::string_view();
}

std::uint64_t FilteredRows::rowStart(std::size_t index) const
{
    const std::optional<std::size_t> at = journalRow(index);
    if (!at)
        return shownBytes_;
    const Shown& shown = entries_[entryOfRow(index)];
    return shown.shownStart + (journal_->rowStart(*at) - shown.start);
}

JournalRows::RowPosition FilteredRows::rowAt(std::uint64_t offset) const
{
    if (rows_ == 0)
        return { 0, 0 };
    if (offset >= shownBytes_) {
        if (hasTrailingRow())
            return { rows_, 0 };
        const std::size_t last = rows_ - 1;
        return { last, static_cast<std::size_t>(shownBytes_ - rowStart(last)) };
    }
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), offset,
        [](std::uint64_t wanted, const Shown& shown) { return wanted < shown.shownStart; });
    const Shown& shown = *(after - 1);
    if (shown.journalRow == notLookedUp)
        shown.journalRow = journal_->rowAt(shown.start).row;
    const RowPosition inJournal = journal_->rowAt(shown.start + (offset - shown.shownStart));
    return { shown.firstRow + (inJournal.row - shown.journalRow), inJournal.offset };
}

std::uint64_t FilteredRows::journalOffset(std::uint64_t shown) const noexcept
{
    if (entries_.empty())
        return 0;
    if (shown >= shownBytes_)
        return lastEnd_;
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), shown,
        [](std::uint64_t wanted, const Shown& entry) { return wanted < entry.shownStart; });
    return (after - 1)->start + (shown - (after - 1)->shownStart);
}

std::optional<std::size_t> FilteredRows::entryReaching(std::uint64_t journalOffset) const noexcept
{
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), journalOffset,
        [](std::uint64_t wanted, const Shown& entry) { return wanted < entry.start; });
    if (after != entries_.begin()) {
        const auto entry = static_cast<std::size_t>(after - entries_.begin() - 1);
        if (journalOffset < entryEnd(entry))
            return entry;
    }
    if (after == entries_.end())
        return std::nullopt;
    return static_cast<std::size_t>(after - entries_.begin());
}

std::optional<std::uint64_t> FilteredRows::shownOffset(std::uint64_t journalOffset) const noexcept
{
    const std::optional<std::size_t> entry = entryReaching(journalOffset);
    if (entry && entries_[*entry].start <= journalOffset)
        return entries_[*entry].shownStart + (journalOffset - entries_[*entry].start);
    // The end of the last entry is where the shown text ends.
    if (!entries_.empty() && journalOffset == lastEnd_)
        return shownBytes_;
    return std::nullopt;
}

std::size_t FilteredRows::memoryBytes() const noexcept { return entries_.size() * sizeof(Shown); }

} // namespace journal
