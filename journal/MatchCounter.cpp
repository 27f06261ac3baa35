/*
 * Counts matches over a byte range in slices, keeping the running total and resume position
 * between calls to step().
 */
#include "journal/MatchCounter.h"

#include <algorithm>
#include <utility>

namespace journal {

MatchCounter::MatchCounter(JournalSearch search, std::uint64_t end)
    : MatchCounter(std::move(search), end, 0, end)
{
}

// A reversed range, or one starting beyond end, collapses to empty at from, so to_ - position_
// cannot wrap at the start.
MatchCounter::MatchCounter(JournalSearch search, std::uint64_t end, std::uint64_t from, std::uint64_t to)
    : search_(std::move(search))
    , end_(end)
    , from_(from)
    , to_(std::max(from, std::min(to, end)))
    , position_(from)
{
}

bool MatchCounter::step(const ByteSource& source, std::uint64_t maxBytes, const std::stop_token& stop)
{
    if (done())
        return true;
    // Limiting the step to what remains avoids overflow: at 90 of 100, a maxBytes of 16 gives 100.
    // Zero is raised to 1 so the slice is never empty.
    const std::uint64_t sliceEnd
        = position_ + std::min(to_ - position_, std::max<std::uint64_t>(maxBytes, 1));
    const JournalSearch::Tally tally = search_.count(source, end_, position_, sliceEnd, stop);
    // Both fields change only after count() returns, so an exception leaves total and position
    // matching.
    count_ += tally.matches;
    position_ = tally.resumeAt;
    return done();
}

} // namespace journal
