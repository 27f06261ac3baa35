#pragma once

#include "journal/read/EntryStamp.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace journal {

// What the go-to bar was asked for: a date ("2019-3-15", "2019-3", "2019", with a time
// "2019-3-15 14:30", "today", "yesterday"), meaning its first minute, or a row of the
// journal counted from 1 ("#12000").
struct GoToQuery {
    enum class Kind { time, row };
    Kind kind = Kind::time;
    StampTime time;
    std::size_t row = 0; // from 0

    bool operator==(const GoToQuery&) const = default;

    // Spaces around the text do not count; anything else not of those forms is nothing. The
    // date of today is passed in, so that the clock is read by the caller.
    static std::optional<GoToQuery> parse(std::string_view text, const StampTime& today);
    // The day before a date, across months, years and leap days.
    static StampTime dayBefore(const StampTime& date);
};

} // namespace journal
