#include "journal/read/EntryStamp.h"

#include <array>

namespace journal {

namespace {

    // Reads 1 to maxDigits decimal digits at line[at], within [low, high]; moves at past them.
    bool number(std::string_view line, std::size_t& at, std::size_t maxDigits, int low, int high, int& value)
    {
        std::size_t digits = 0;
        value = 0;
        while (at < line.size() && digits < maxDigits && line[at] >= '0' && line[at] <= '9') {
            value = value * 10 + (line[at] - '0');
            ++at;
            ++digits;
        }
        return digits > 0 && value >= low && value <= high;
    }

    bool literal(std::string_view line, std::size_t& at, std::string_view text)
    {
        if (line.substr(at, text.size()) != text)
            return false;
        at += text.size();
        return true;
    }

    bool dayName(std::string_view line, std::size_t& at)
    {
        static constexpr std::array<std::string_view, 7> names
            = { "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday" };
        for (const std::string_view name : names) {
            if (literal(line, at, name))
                return true;
        }
        return false;
    }

} // namespace

std::optional<StampTime> entryStamp(std::string_view line) noexcept
{
    StampTime stamp;
    std::size_t at = 0;
    const bool ok = number(line, at, 4, 1, 9999, stamp.year) && literal(line, at, "-")
        && number(line, at, 2, 1, 12, stamp.month) && literal(line, at, "-")
        && number(line, at, 2, 1, 31, stamp.day) && literal(line, at, "(") && dayName(line, at)
        && literal(line, at, ")") && number(line, at, 2, 0, 23, stamp.hour) && literal(line, at, ":")
        && number(line, at, 2, 0, 59, stamp.minute) && literal(line, at, "  ");
    if (!ok)
        return std::nullopt;
    return stamp;
}

} // namespace journal
