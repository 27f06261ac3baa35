/*
 * Checks the text a StartStamp puts before a note and the entry built from it. Most layout cases
 * start from a std::tm and need neither clock nor time zone. The at() cases start from seconds
 * since the epoch, so a TimeZone must be set before each call.
 */
#include "journal/store/StartStamp.h"
#include "tests/support/TimeZone.h"

#include <gtest/gtest.h>

namespace {

struct StampCase {
    int year, month, day, weekday, hour, minute;
    const char* prefix;
};

// std::tm counts years from 1900 and months from 0, so June 2012 becomes 112 and 5. The weekday is
// passed in, with Sunday as 0, and must match the date by hand.
std::tm localTime(const StampCase& c)
{
    std::tm t {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_wday = c.weekday;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    // A late second shows that the minute is not rounded up: 23:59 stays 23:59.
    t.tm_sec = 59;
    return t;
}

class StartStampPrefix : public testing::TestWithParam<StampCase> { };

TEST_P(StartStampPrefix, IsDecimalWithoutLeadingZerosAndLowerCaseDayName)
{
    EXPECT_EQ(journal::StartStamp::fromLocalTime(localTime(GetParam())).prefix(), GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(Examples, StartStampPrefix,
    testing::Values(StampCase { 2012, 6, 15, 5, 9, 5, "2012-6-15(friday)9:5  " },
        StampCase { 2025, 1, 3, 5, 14, 7, "2025-1-3(friday)14:7  " },
        StampCase { 2024, 1, 7, 0, 0, 0, "2024-1-7(sunday)0:0  " },
        StampCase { 2024, 1, 8, 1, 23, 59, "2024-1-8(monday)23:59  " },
        StampCase { 2024, 1, 9, 2, 10, 10, "2024-1-9(tuesday)10:10  " },
        StampCase { 2024, 1, 10, 3, 1, 1, "2024-1-10(wednesday)1:1  " },
        StampCase { 2024, 1, 11, 4, 12, 30, "2024-1-11(thursday)12:30  " },
        StampCase { 2024, 1, 13, 6, 9, 9, "2024-1-13(saturday)9:9  " },
        StampCase { 1999, 12, 31, 5, 23, 58, "1999-12-31(friday)23:58  " }));

TEST(StartStamp, ReadsDateAndTimeFromOneInstantInLocalTime)
{
    const TimeZone utc("UTC0");
    EXPECT_EQ(journal::StartStamp::at(1339751100).prefix(), "2012-6-15(friday)9:5  ");
    // One second before midnight: date and time belong to the same day.
    EXPECT_EQ(journal::StartStamp::at(1735948799).prefix(), "2025-1-3(friday)23:59  ");
    EXPECT_EQ(journal::StartStamp::at(1735948800).prefix(), "2025-1-4(saturday)0:0  ");
    // POSIX zone strings count hours west of UTC, so -9 means nine hours ahead and 9:05 becomes
    // 18:05.
    const TimeZone tokyo("JST-9");
    EXPECT_EQ(journal::StartStamp::at(1339751100).prefix(), "2012-6-15(friday)18:5  ");
}

TEST(StartStamp, EntryIsPrefixThenTheNoteUnchangedThenOneCrLf)
{
    const auto stamp = journal::StartStamp::fromLocalTime(localTime({ 2025, 1, 3, 5, 14, 7, "" }));
    EXPECT_EQ(stamp.entryFor("Buy milk"), "2025-1-3(friday)14:7  Buy milk\r\n");
    EXPECT_EQ(stamp.entryFor("a\r\nb"), "2025-1-3(friday)14:7  a\r\nb\r\n");
    // The closing CR LF is added even when the note ends in one, which leaves an empty line.
    EXPECT_EQ(stamp.entryFor("ends\r\n"), "2025-1-3(friday)14:7  ends\r\n\r\n");
    EXPECT_EQ(
        stamp.entryFor(" \t\xC3\xA9\xE2\x82\xAC "), "2025-1-3(friday)14:7   \t\xC3\xA9\xE2\x82\xAC \r\n");
}

} // namespace
