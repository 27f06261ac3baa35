#pragma once

#include "journal/search/JournalSearch.h"

#include <cstdint>
#include <optional>
#include <stop_token>

namespace journal {

class ByteSource;

// Counts a query's matches a slice at a time, so that a large journal can be counted on the
// event loop between other work, or on a thread that reports its progress and can be told to
// stop and later go on. Slices add up to exactly the count of one pass over the range.
class MatchCounter {
public:
    // Every match of the text that ends at end.
    MatchCounter(JournalSearch search, std::uint64_t end);
    // The matches that start in [from, to), for instance those before the current one.
    MatchCounter(JournalSearch search, std::uint64_t end, std::uint64_t from, std::uint64_t to);

    // Counts on over at most about maxBytes more of the text (at least one byte) and says
    // whether the count is complete. A stop request ends the step early; the next step goes
    // on from there.
    bool step(const ByteSource& source, std::uint64_t maxBytes, const std::stop_token& stop = {});

    // Also counts apart the matches that start before mark, so that one pass gives both the
    // number of the current match (put the mark at its offset) and the total: "3 of 120".
    // A mark the count has already gone past gets no answer: count [from, mark) apart then.
    void setMark(std::uint64_t mark) noexcept;
    // How many matches start before the mark, once the count has reached it.
    std::optional<std::uint64_t> countBeforeMark() const noexcept { return countBeforeMark_; }

    bool done() const noexcept { return position_ >= to_; }
    std::uint64_t count() const noexcept { return count_; }
    // How far the count has come, between from and to, for a progress display.
    std::uint64_t position() const noexcept { return position_ < to_ ? position_ : to_; }
    std::uint64_t from() const noexcept { return from_; }
    std::uint64_t to() const noexcept { return to_; }

private:
    JournalSearch search_;
    std::uint64_t end_;
    std::uint64_t from_;
    std::uint64_t to_;
    std::uint64_t position_;
    std::uint64_t count_ = 0;
    std::optional<std::uint64_t> mark_;
    std::optional<std::uint64_t> countBeforeMark_;
};

} // namespace journal
