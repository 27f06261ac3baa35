/*
 * Holds the reader of the stamp that opens a journal line to three measures. A table gives lines
 * with the result written beside each. A slow reader, readPartByPart, then serves as the reference
 * for entryStamp and for packedEntryStamp, which must both agree with it on thousands of damaged
 * stamps. The last tests cover the order of StampTime values, sameDay and the length in
 * maxStampBytes.
 */
#include "journal/read/EntryStamp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using journal::entryStamp;
using journal::StampTime;

// An empty stamp means that the line must be refused as a whole; no part of a half-read date is
// reported.
struct Case {
    std::string_view line;
    std::optional<StampTime> stamp;
};

class EntryStampTest : public testing::TestWithParam<Case> { };

TEST_P(EntryStampTest, readsTheStampAnEntryLineBeginsWith)
{
    EXPECT_EQ(entryStamp(GetParam().line), GetParam().stamp) << GetParam().line;
}

// The two spaces after the minute belong to the stamp, so one space or a tab with a space refuses
// it, while further spaces are left to the note. Digits are limited per part: in "2012-6-151(" the
// day takes "15" and the next "1" stands where "(" must be.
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

// The stamp read part by part, each number digit by digit: what the load's quicker reader
// must accept, and nothing else.
std::optional<StampTime> readPartByPart(std::string_view line)
{
    // The position that number and text share. Both move it only over bytes they have matched, so
    // it never passes the end of the line and substr below cannot throw.
    std::size_t at = 0;
    // Takes at most maxDigits digits, then checks the range. "20121-6-15" gives 2012 and leaves
    // "1" where "-" is wanted; a year of "0" fails the lower limit of 1. With four digits at most,
    // value cannot overflow. The position stays after the digits even when the check fails, so a
    // caller must give up then and not try another part there.
    const auto number = [&](std::size_t maxDigits, int low, int high, int& value) {
        std::size_t digits = 0;
        value = 0;
        for (; at < line.size() && digits < maxDigits && line[at] >= '0' && line[at] <= '9'; ++at, ++digits)
            value = value * 10 + (line[at] - '0');
        return digits > 0 && value >= low && value <= high;
    };
    // Moves on only after a full match, which lets dayName try one name after another from the
    // same place. At the end of the line substr gives an empty view, which equals none of the
    // wanted texts.
    const auto text = [&](std::string_view wanted) {
        if (line.substr(at, wanted.size()) != wanted)
            return false;
        at += wanted.size();
        return true;
    };
    // No day name is the beginning of another, so the order in which they are tried does not
    // matter.
    const auto dayName = [&] {
        for (const std::string_view name :
            { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday" }) {
            if (text(name))
                return true;
        }
        return false;
    };
    StampTime stamp;
    // The order of the operands is the order of the parts in the line: && runs from left to right
    // and stops at the first part that fails. Whatever stamp holds by then is dropped.
    if (number(4, 1, 9999, stamp.year) && text("-") && number(2, 1, 12, stamp.month) && text("-")
        && number(2, 1, 31, stamp.day) && text("(") && dayName() && text(")") && number(2, 0, 23, stamp.hour)
        && text(":") && number(2, 0, 59, stamp.minute) && text("  "))
        return stamp;
    return std::nullopt;
}

TEST(EntryStamp, acceptsWhatAReaderOfEachPartInTurnAccepts)
{
    // Every stamp shape (one to four digits of year, one or two of the others, every day
    // name), each byte replaced by one that can confuse a part, dropped or doubled, and the
    // line cut anywhere.
    const std::string_view bytes = "0123456789-():  aehnrstuwxyZ\xff";
    // Seven day names with two dates each and four further shapes make 18 stamps.
    std::vector<std::string> stamps;
    for (const std::string_view name :
        { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday" }) {
        stamps.push_back("2012-6-15(" + std::string(name) + ")9:5  x");
        stamps.push_back("9999-12-31(" + std::string(name) + ")23:59  ");
    }
    stamps.insert(stamps.end(),
        { "1-1-1(monday)0:0  ", "2012-10-30(monday)20:50  ", "12-01-09(sunday)00:00  a",
            "123-1-10(friday)10:9  b" });
    int compared = 0;
    for (const std::string& stamp : stamps) {
        // Goes one past the last byte, where the only line added is the whole, undamaged stamp.
        for (std::size_t at = 0; at <= stamp.size(); ++at) {
            std::vector<std::string> lines { stamp.substr(0, at) };
            if (at < stamp.size()) {
                lines.push_back(stamp.substr(0, at) + stamp.substr(at + 1));
                // Both pieces include the byte at this position, so it comes out twice: "2012"
                // becomes "22012" at position 0.
                lines.push_back(stamp.substr(0, at + 1) + stamp.substr(at));
                for (const char byte : bytes)
                    lines.push_back(stamp.substr(0, at) + byte + stamp.substr(at + 1));
            }
            for (const std::string& line : lines) {
                ASSERT_EQ(entryStamp(line), readPartByPart(line)) << line;
                // Read in place, with spaces and digits after the line that must not count.
                const std::string buffer = line + "  " + std::string(32, '9');
                const std::optional<StampTime> expected = readPartByPart(line);
                // The packed reader gets the start of the line, its length and the end of the
                // whole buffer, which lies 34 bytes further on. It answers 0 for no stamp, so the
                // expected side turns an empty optional into 0 as well.
                ASSERT_EQ(
                    journal::packedEntryStamp(buffer.data(), line.size(), buffer.data() + buffer.size()),
                    expected ? journal::packedStamp(*expected) : 0)
                    << line;
                ++compared;
            }
        }
    }
    // Guards against loops that quietly compare next to nothing. The shortest stamp has 18 bytes;
    // each gives 32 lines (one cut, one dropped, one doubled, 29 replaced) and the end gives one
    // more, 577 in all. Eighteen stamps of at least that length make 10386 or more.
    EXPECT_GT(compared, 10000);
}

// In each pair a larger part decides against the smaller ones: 21:00 on 1 March comes before 0:00
// on 2 March, though its hour is the greater.
TEST(StampTime, ordersAsTimeGoesAndKnowsTheDay)
{
    const StampTime morning { 2024, 3, 1, 9, 5 };
    const StampTime evening { 2024, 3, 1, 21, 0 };
    const StampTime nextDay { 2024, 3, 2, 0, 0 };
    const StampTime nextMonth { 2024, 4, 1, 0, 0 };
    EXPECT_LT(morning, evening);
    EXPECT_LT(evening, nextDay);
    EXPECT_LT(nextDay, nextMonth);
    // The extra parentheses keep the macro from taking the commas between the braces as separators
    // of its own arguments.
    EXPECT_LT((StampTime { 2023, 12, 31, 23, 59 }), morning);
    EXPECT_TRUE(morning.sameDay(evening));
    // Three hours apart, but on two dates: sameDay goes by the date and not by the time between.
    EXPECT_FALSE(evening.sameDay(nextDay));
}

TEST(EntryStamp, fitsInTheLongestStamp)
{
    // Ten bytes of date, eleven for the longest day name in its parentheses, five of time and the
    // two spaces make 28.
    EXPECT_EQ(std::string_view("9999-12-31(wednesday)23:59  ").size(), journal::maxStampBytes);
}

} // namespace
