#include "journal/read/EntryStamp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using journal::entryStamp;
using journal::StampTime;

struct Case {
    std::string_view line;
    std::optional<StampTime> stamp;
};

class EntryStampTest : public testing::TestWithParam<Case> { };

TEST_P(EntryStampTest, readsTheStampAnEntryLineBeginsWith)
{
    EXPECT_EQ(entryStamp(GetParam().line), GetParam().stamp) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Lines, EntryStampTest,
    testing::Values(Case { "2012-6-15(friday)9:5  Buy milk", StampTime { 2012, 6, 15, 9, 5 } },
        Case { "2026-12-15(tuesday)14:7  a", StampTime { 2026, 12, 15, 14, 7 } },
        Case { "2025-1-3(friday)0:0  ", StampTime { 2025, 1, 3, 0, 0 } },
        Case { "2024-3-1(wednesday)23:59    spaces in the note", StampTime { 2024, 3, 1, 23, 59 } },
        // Edited by hand: leading zeros are still a stamp.
        Case { "2019-03-05(tuesday)08:09  x", StampTime { 2019, 3, 5, 8, 9 } },
        // The day name is not checked against the date.
        Case { "2012-6-15(monday)9:5  x", StampTime { 2012, 6, 15, 9, 5 } }, Case { "", std::nullopt },
        Case { "Buy milk", std::nullopt }, Case { "2012-6-15(friday)9:5 one space", std::nullopt },
        Case { "2012-6-15(friday)9:5", std::nullopt }, Case { " 2012-6-15(friday)9:5  x", std::nullopt },
        Case { "2012-6-15(Friday)9:5  x", std::nullopt }, Case { "2012-6-15(fri)9:5  x", std::nullopt },
        Case { "2012-13-15(friday)9:5  x", std::nullopt }, Case { "2012-0-15(friday)9:5  x", std::nullopt },
        Case { "2012-6-32(friday)9:5  x", std::nullopt }, Case { "2012-6-15(friday)24:5  x", std::nullopt },
        Case { "2012-6-15(friday)9:60  x", std::nullopt }, Case { "2012-6-151(friday)9:5  x", std::nullopt },
        Case { "20121-6-15(friday)9:5  x", std::nullopt }, Case { "0-6-15(friday)9:5  x", std::nullopt },
        Case { "2012/6/15(friday)9:5  x", std::nullopt }, Case { "2012-6-15(friday)9.5  x", std::nullopt },
        Case { "2012-6-15(friday)9:5\t x", std::nullopt }));

TEST(StampTime, ordersAsTimeGoesAndKnowsTheDay)
{
    const StampTime morning { 2024, 3, 1, 9, 5 };
    const StampTime evening { 2024, 3, 1, 21, 0 };
    const StampTime nextDay { 2024, 3, 2, 0, 0 };
    const StampTime nextMonth { 2024, 4, 1, 0, 0 };
    EXPECT_LT(morning, evening);
    EXPECT_LT(evening, nextDay);
    EXPECT_LT(nextDay, nextMonth);
    EXPECT_LT((StampTime { 2023, 12, 31, 23, 59 }), morning);
    EXPECT_TRUE(morning.sameDay(evening));
    EXPECT_FALSE(evening.sameDay(nextDay));
}

TEST(EntryStamp, fitsInTheLongestStamp)
{
    EXPECT_EQ(std::string_view("9999-12-31(wednesday)23:59  ").size(), journal::maxStampBytes);
}

} // namespace
