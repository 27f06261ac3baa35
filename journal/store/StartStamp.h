#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace journal {

// The date and time a run started, in the form every entry line of that run begins with,
// for example "2012-6-15(friday)9:5".
class StartStamp {
public:
    // Date and time both come from this one broken-down reading, so a run started at
    // midnight can never pair one day's date with the next day's hour.
    static StartStamp fromLocalTime(const std::tm& local);
    // The local time of the given instant.
    static StartStamp at(std::time_t instant);

    const std::string& year() const { return year_; }
    const std::string& month() const { return month_; }
    const std::string& day() const { return day_; }
    const std::string& dayName() const { return dayName_; }
    const std::string& hour() const { return hour_; }
    const std::string& minute() const { return minute_; }

    // "2012-6-15(friday)9:5".
    std::string text() const;
    // The text followed by the two spaces that separate it from the note.
    std::string prefix() const;
    // The whole entry as it goes into the journal: prefix, the note's bytes unchanged, CR LF.
    std::string entryFor(std::string_view note) const;

private:
    std::string year_, month_, day_, dayName_, hour_, minute_;
};

} // namespace journal
