/*
 * Checks how the text of a go-to request becomes either a time or a row number. A table runs
 * GoToQuery::parse against a fixed current time, with refused texts giving no query at all, and a
 * separate test covers the calendar arithmetic of dayBefore.
 */
#include "journal/read/GoToQuery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using journal::GoToQuery;
using journal::StampTime;
using Kind = GoToQuery::Kind;

struct Case {
    std::string_view text;
    std::optional<GoToQuery> query;
};

// Fixed, so that the results do not depend on the clock. Being the first of March, it makes
// "yesterday" cross into February.
const StampTime today { 2026, 3, 1, 14, 7 };

class GoToQueryTest : public testing::TestWithParam<Case> { };

TEST_P(GoToQueryTest, readsWhatTheBarWasAskedFor)
{
    EXPECT_EQ(GoToQuery::parse(GetParam().text, today), GetParam().query) << GetParam().text;
}

// Parts left out of a text stand for their earliest value, so the hour and minute default to 0.
// The row is 0 for a time, since whole queries are compared.
GoToQuery at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return { Kind::time, { year, month, day, hour, minute }, 0 };
}

// Rows are counted from 1 in the text and from 0 in the query: "#12000" is row 11999, and "#0"
// names no row. A date must exist in the calendar, so "2023-2-29" is refused where "2024-2-29" is
// taken.
INSTANTIATE_TEST_SUITE_P(Texts, GoToQueryTest,
    testing::Values(Case { "2019-3-15", at(2019, 3, 15) }, Case { "2019-3", at(2019, 3, 1) },
        Case { "2019", at(2019, 1, 1) }, Case { "2019-3-15 14:30", at(2019, 3, 15, 14, 30) },
        Case { "  2019-03-05  ", at(2019, 3, 5) }, Case { "2019-3-15  9:05", at(2019, 3, 15, 9, 5) },
        Case { "2024-2-29", at(2024, 2, 29) }, Case { "today", at(2026, 3, 1) },
        Case { "yesterday", at(2026, 2, 28) }, Case { "#12000", GoToQuery { Kind::row, {}, 11999 } },
        Case { "#1", GoToQuery { Kind::row, {}, 0 } }, Case { "#0", std::nullopt },
        Case { "#", std::nullopt }, Case { "#12a", std::nullopt }, Case { "#-3", std::nullopt },
        Case { "", std::nullopt }, Case { "Today", std::nullopt }, Case { "2019-13", std::nullopt },
        Case { "2019-0", std::nullopt }, Case { "2019-3-32", std::nullopt },
        Case { "2023-2-29", std::nullopt }, Case { "2019-3-15 24:00", std::nullopt },
        Case { "2019-3-15 14", std::nullopt }, Case { "2019-3-15 14:60", std::nullopt },
        Case { "2019-3-15T14:30", std::nullopt }, Case { "20190", std::nullopt }, Case { "0", std::nullopt },
        Case { "2019-", std::nullopt }, Case { "2019-+3", std::nullopt },
        Case { "15.3.2019", std::nullopt }));

TEST(GoToQueryTest, theDayBeforeCrossesMonthsYearsAndLeapDays)
{
    EXPECT_EQ(GoToQuery::dayBefore({ 2026, 3, 1, 0, 0 }), (StampTime { 2026, 2, 28, 0, 0 }));
    EXPECT_EQ(GoToQuery::dayBefore({ 2024, 3, 1, 0, 0 }), (StampTime { 2024, 2, 29, 0, 0 }));
    // A year divisible by 100 has a leap day only if 400 divides it too: 2000 has one, 1900 below
    // has none.
    EXPECT_EQ(GoToQuery::dayBefore({ 2000, 3, 1, 0, 0 }), (StampTime { 2000, 2, 29, 0, 0 }));
    EXPECT_EQ(GoToQuery::dayBefore({ 1900, 3, 1, 0, 0 }), (StampTime { 1900, 2, 28, 0, 0 }));
    // The time of day is dropped: 9:09 on the first of January becomes 0:00 on the last of
    // December.
    EXPECT_EQ(GoToQuery::dayBefore({ 2026, 1, 1, 9, 9 }), (StampTime { 2025, 12, 31, 0, 0 }));
    EXPECT_EQ(GoToQuery::dayBefore({ 2026, 5, 1, 0, 0 }), (StampTime { 2026, 4, 30, 0, 0 }));
    EXPECT_EQ(GoToQuery::dayBefore({ 2026, 5, 17, 0, 0 }), (StampTime { 2026, 5, 16, 0, 0 }));
}

} // namespace
