#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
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

// A stamp as one number that orders as the stamps do: year, month, day, hour and minute in
// fields of 14, 4, 5, 5 and 6 bits. A year is never 0, so neither is a packed stamp.
constexpr std::uint64_t packedStamp(const StampTime& stamp) noexcept
{
    return static_cast<std::uint64_t>(stamp.year) << 20 | static_cast<std::uint64_t>(stamp.month) << 16
        | static_cast<std::uint64_t>(stamp.day) << 11 | static_cast<std::uint64_t>(stamp.hour) << 6
        | static_cast<std::uint64_t>(stamp.minute);
}

// entryStamp's answer packed, 0 for none: the load reads the stamp of every entry so.
std::uint64_t packedEntryStamp(std::string_view line) noexcept;
// The same for the size bytes at line, where the bytes up to readableEnd may be read (and are
// not looked at past size): a buffer that holds what follows the line is read in place.
std::uint64_t packedEntryStamp(const char* line, std::size_t size, const char* readableEnd) noexcept;

// The longest a stamp with its two spaces can be: what a reader needs of a line to decide.
inline constexpr std::size_t maxStampBytes = 28;

} // namespace journal
