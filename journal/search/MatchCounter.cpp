#include "journal/search/MatchCounter.h"

#include <algorithm>
#include <utility>

namespace journal {

MatchCounter::MatchCounter(JournalSearch search, std::uint64_t end)
    : MatchCounter(std::move(search), end, 0, end)
{
}

MatchCounter::MatchCounter(JournalSearch search, std::uint64_t end, std::uint64_t from, std::uint64_t to)
    : search_(std::move(search))
    , end_(end)
    , from_(from)
    , to_(std::max(from, std::min(to, end)))
    , position_(from)
{
}

void MatchCounter::setMark(std::uint64_t mark) noexcept
{
    mark_.reset();
    countBeforeMark_.reset();
    // Every match before position_ is counted and none after it, whatever the slices were.
    if (mark <= from_)
        countBeforeMark_ = 0;
    else if (mark == position_ || (mark > position_ && done()))
        countBeforeMark_ = count_;
    else if (mark > position_)
        mark_ = mark;
}

bool MatchCounter::step(const ByteSource& source, std::uint64_t maxBytes, const std::stop_token& stop)
{
    if (done())
        return true;
    std::uint64_t sliceEnd = position_ + std::min(to_ - position_, std::max<std::uint64_t>(maxBytes, 1));
    // A slice ends at the mark; where a slice ends does not change what the next one counts.
    if (mark_)
        sliceEnd = std::min(sliceEnd, *mark_);
    const JournalSearch::Tally tally = search_.count(source, end_, position_, sliceEnd, stop);
    count_ += tally.matches;
    position_ = tally.resumeAt;
    if (mark_ && (position_ >= *mark_ || done())) {
        countBeforeMark_ = count_;
        mark_.reset();
    }
    return done();
}

} // namespace journal
