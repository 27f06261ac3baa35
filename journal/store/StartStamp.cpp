/*
 * Splits one broken-down time into decimal strings once, then joins them on request, with
 * entryFor() building on prefix() and prefix() on text(). Numbers are not zero-padded, so five
 * past nine reads 9:5.
 */
#include "journal/store/StartStamp.h"

#include <array>

namespace journal {

StartStamp StartStamp::fromLocalTime(const std::tm& local)
{
    static constexpr std::array<const char*, 7> dayNames
        = { "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday" };
    StartStamp stamp;
    // tm_year counts from 1900 and tm_mon from 0: 112 and 5 become 2012 and 6.
    stamp.year_ = std::to_string(local.tm_year + 1900);
    stamp.month_ = std::to_string(local.tm_mon + 1);
    stamp.day_ = std::to_string(local.tm_mday);
    // Sunday is 0; a weekday outside 0 to 6, negative ones included, makes at() throw
    // std::out_of_range.
    stamp.dayName_ = dayNames.at(static_cast<std::size_t>(local.tm_wday));
    stamp.hour_ = std::to_string(local.tm_hour);
    stamp.minute_ = std::to_string(local.tm_min);
    return stamp;
}

StartStamp StartStamp::at(std::time_t instant)
{
    std::tm local {};
    localtime_r(&instant, &local);
    return fromLocalTime(local);
}

std::string StartStamp::text() const
{
    return year_ + '-' + month_ + '-' + day_ + '(' + dayName_ + ')' + hour_ + ':' + minute_;
}

std::string StartStamp::prefix() const { return text() + "  "; }

std::string StartStamp::entryFor(std::string_view note) const
{
    std::string entry = prefix();
    entry.append(note);
    entry.append("\r\n");
    return entry;
}

} // namespace journal
