#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string_view>

namespace journal {

// The date and time an entry line begins with. Ordered as time goes; the day name is not
// kept, since it follows from the date.
struct StampTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;

    auto operator<=>(const StampTime&) const = default;
    bool sameDay(const StampTime& other) const
    {
        return year == other.year && month == other.month && day == other.day;
    }
};

// Every line that begins with a stamp, "2012-6-15(friday)9:5" and the two spaces before the
// note, begins an entry; the lines after it, up to the next such line, are the rest of that
// note. A note line that happens to begin with a stamp therefore begins an entry too: the
// journal keeps no other mark of where an entry starts.
//
// The numbers are read with or without leading zeros (a journal edited by hand), within
// their ranges; the day name is one of the seven lower-case English names and is not checked
// against the date. Anything else is not a stamp.
std::optional<StampTime> entryStamp(std::string_view line) noexcept;

// The longest a stamp with its two spaces can be: what a reader needs of a line to decide.
inline constexpr std::size_t maxStampBytes = 28;

} // namespace journal
