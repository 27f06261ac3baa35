#include "journal/read/EntryStamp.h"

namespace journal {

namespace {

    using namespace std::string_view_literals;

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

    bool character(std::string_view line, std::size_t& at, char wanted)
    {
        if (at >= line.size() || line[at] != wanted)
            return false;
        ++at;
        return true;
    }

    bool literal(std::string_view line, std::size_t& at, std::string_view text)
    {
        // Compared in place: no substring, no bounds check to throw from.
        if (line.size() - at < text.size() || line.compare(at, text.size(), text) != 0)
            return false;
        at += text.size();
        return true;
    }

    bool dayName(std::string_view line, std::size_t& at)
    {
        // Told apart by their first two letters, so that one name is compared: this runs for
        // every row of a journal while it loads.
        if (line.size() < at + 2)
            return false;
        switch (line[at]) {
        case 'm':
            return literal(line, at, "monday"sv);
        case 'w':
            return literal(line, at, "wednesday"sv);
        case 'f':
            return literal(line, at, "friday"sv);
        case 's':
            return literal(line, at, line[at + 1] == 'u' ? "sunday"sv : "saturday"sv);
        case 't':
            return literal(line, at, line[at + 1] == 'u' ? "tuesday"sv : "thursday"sv);
        default:
            return false;
        }
    }

} // namespace

std::optional<StampTime> entryStamp(std::string_view line) noexcept
{
    StampTime stamp;
    std::size_t at = 0;
    const bool ok = number(line, at, 4, 1, 9999, stamp.year) && character(line, at, '-')
        && number(line, at, 2, 1, 12, stamp.month) && character(line, at, '-')
        && number(line, at, 2, 1, 31, stamp.day) && character(line, at, '(') && dayName(line, at)
        && character(line, at, ')') && number(line, at, 2, 0, 23, stamp.hour) && character(line, at, ':')
        && number(line, at, 2, 0, 59, stamp.minute) && character(line, at, ' ') && character(line, at, ' ');
    if (!ok)
        return std::nullopt;
    return stamp;
}

} // namespace journal
