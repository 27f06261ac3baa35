/*
 * Turns what was typed in the go-to bar into a point in time or a row index. The helpers number
 * and literal each take their piece off the front of the view they are given, so the order of
 * calls in date is the order of the parts in the text. The parse method tries the two fixed words
 * first, then a row after '#', and reads anything else as a date.
 */
#include "journal/read/GoToQuery.h"

#include <charconv>

namespace journal {

namespace {

    std::string_view trimmed(std::string_view text)
    {
        const auto first = text.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return {};
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    }

    // A whole number of 1 to maxDigits digits at the text's start, within [low, high]; the
    // text moves past it.
    std::optional<int> number(std::string_view& text, std::size_t maxDigits, int low, int high)
    {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const auto digits = static_cast<std::size_t>(end - text.data());
        // from_chars accepts a minus sign, so without the sign test "-0" would pass as hour 0.
        // front() is reached only when digits is not 0, hence never on an empty view.
        if (error != std::errc {} || digits == 0 || digits > maxDigits || text.front() == '-'
            || text.front() == '+' || value < low || value > high)
            return std::nullopt;
        text.remove_prefix(digits);
        return value;
    }

    bool literal(std::string_view& text, char c)
    {
        if (text.empty() || text.front() != c)
            return false;
        text.remove_prefix(1);
        return true;
    }

    bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

    int daysIn(int year, int month)
    {
        // The month must be 1 to 12 here, since it indexes the table unchecked.
        static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        return month == 2 && isLeap(year) ? 29 : days[month - 1];
    }

    std::optional<StampTime> date(std::string_view text)
    {
        StampTime time;
        const auto year = number(text, 4, 1, 9999);
        if (!year)
            return std::nullopt;
        time.year = *year;
        time.month = 1;
        time.day = 1;
        if (text.empty())
            return time;
        const auto month = literal(text, '-') ? number(text, 2, 1, 12) : std::nullopt;
        if (!month)
            return std::nullopt;
        time.month = *month;
        if (text.empty())
            return time;
        // The upper limit comes from the year and month just read: 2020-2-29 passes, 2019-2-29
        // does not.
        const auto day
            = literal(text, '-') ? number(text, 2, 1, daysIn(time.year, time.month)) : std::nullopt;
        if (!day)
            return std::nullopt;
        time.day = *day;
        if (text.empty())
            return time;
        if (!literal(text, ' '))
            return std::nullopt;
        text = trimmed(text);
        const auto hour = number(text, 2, 0, 23);
        const auto minute = hour && literal(text, ':') ? number(text, 2, 0, 59) : std::nullopt;
        // Text left over after the minute fails the whole date, so "14:30x" is not read as 14:30.
        if (!minute || !text.empty())
            return std::nullopt;
        time.hour = *hour;
        time.minute = *minute;
        return time;
    }

} // namespace

StampTime GoToQuery::dayBefore(const StampTime& date)
{
    StampTime before { date.year, date.month, date.day - 1, 0, 0 };
    // Day 0 means the month before: 2020-3-1 becomes month 2 with 29 days, and 2019-1-1 becomes
    // 2018-12-31.
    if (before.day == 0) {
        if (--before.month == 0) {
            before.month = 12;
            --before.year;
        }
        before.day = daysIn(before.year, before.month);
    }
    return before;
}

std::optional<GoToQuery> GoToQuery::parse(std::string_view text, const StampTime& today)
{
    text = trimmed(text);
    if (text == "today")
        return GoToQuery { Kind::time, { today.year, today.month, today.day, 0, 0 }, 0 };
    if (text == "yesterday")
        return GoToQuery { Kind::time, dayBefore(today), 0 };
    if (literal(text, '#')) {
        std::size_t row = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), row);
        // Row 0 is refused, as row - 1 would wrap round; "#12000" gives 11999.
        if (error != std::errc {} || end != text.data() + text.size() || row == 0)
            return std::nullopt;
        return GoToQuery { Kind::row, {}, row - 1 };
    }
    if (const auto time = date(text))
        return GoToQuery { Kind::time, *time, 0 };
    return std::nullopt;
}

} // namespace journal
