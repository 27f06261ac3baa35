/*
 * Compares JournalEntries with PlainScan, a slow model that reads the stamp of each row and
 * answers by walking the rows one by one. Both get the same journals, some written out and some
 * generated, and must give the same answers for each row and for many times. The index is loaded
 * whole, in tiny slices, or questioned between slices, when it may also answer that it is waiting.
 * The last tests look at EntryBlocks: whether it knows that stamps are in order, and how it packs
 * them.
 */
#include "journal/read/JournalEntries.h"
#include "journal/read/EntryStamp.h"
#include "journal/read/JournalIndex.h"
#include "journal/read/JournalLines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using journal::JournalEntries;
using journal::JournalIndex;
using journal::StampTime;
using Kind = JournalEntries::Answer::Kind;

namespace {

// The day name is the same for all dates, which works because a stamp's day name is not checked
// against its date.
std::string stamp(const StampTime& t)
{
    return std::to_string(t.year) + '-' + std::to_string(t.month) + '-' + std::to_string(t.day) + "(monday)"
        + std::to_string(t.hour) + ':' + std::to_string(t.minute) + "  ";
}

// A pseudo-random sequence of its own, so that every machine builds the same journals.
struct Random {
    std::uint32_t state;
    // A linear congruential step in 32-bit unsigned arithmetic, where overflow wraps by
    // definition. The upper 16 bits are used because the low bits of such a sequence repeat after
    // short periods. The argument must not be 0.
    unsigned operator()(unsigned below) { return ((state = state * 1103515245 + 12345) >> 16) % below; }
};

// Gives entries whose times never go back, or entries at random times, depending on ordered. Any
// change in the number or order of the calls to random changes the whole journal that follows for
// a given seed.
std::string manyEntries(bool ordered, int entries, std::uint32_t seed)
{
    Random random { seed };
    std::string text;
    StampTime at { 2019, 1, 1, 8, 0 };
    for (int i = 0; i < entries; ++i) {
        if (ordered) {
            // Adds 0 to 19 minutes, so two entries may share a minute and a single carry is
            // enough: 59 and 19 make 78, which becomes minute 18 of the next hour.
            at.minute += static_cast<int>(random(20));
            if (at.minute > 59) {
                at.minute -= 60;
                ++at.hour;
            }
            // After 22 o'clock, or by a chance of one in six, the next entry moves on by one to
            // three days and back to 8 o'clock. The minute is kept; the later date alone keeps the
            // order.
            if (at.hour > 22 || random(6) == 0) {
                at.hour = 8;
                at.day += 1 + static_cast<int>(random(3));
                if (at.day > 28) {
                    at.day = 1;
                    ++at.month;
                }
            }
        } else {
            // Values in braces are evaluated from left to right, which fixes the order of the four
            // random calls on every compiler. Only 15 dates are possible, so days come back again
            // and again throughout the journal.
            at = { 2019, 1 + static_cast<int>(random(3)), 1 + static_cast<int>(random(5)),
                static_cast<int>(random(24)), static_cast<int>(random(60)) };
        }
        text += stamp(at) + "note " + std::to_string(i);
        // About one entry in eight draws a number of further lines, from 0 to 4. They begin with a
        // word, so they belong to the entry above.
        for (unsigned line = random(8) == 0 ? random(5) : 0; line > 0; --line)
            text += "\r\nmore of note " + std::to_string(i);
        text += "\r\n";
    }
    return text;
}

// The answers of a plain scan of the whole text's rows, one row after the other.
struct PlainScan {
    // The text is cut at its first Ctrl-Z; without one, find gives npos and substr keeps
    // everything. The member lines is declared before stamps and so is ready when the body reads
    // it.
    explicit PlainScan(const std::string& text)
        : lines(text.substr(0, text.find('\x1a')))
    {
        for (std::size_t row = 0; row < lines.rowCount(); ++row) {
            // A row begins a line only if the row before it ended with a line break. An empty
            // break marks a long line cut into rows, and a stamp after such a cut does not count.
            const bool startsLine = row == 0 || !lines.lineBreak(row - 1).empty();
            stamps.push_back(startsLine ? journal::entryStamp(lines.rowView(row)) : std::nullopt);
        }
    }
    std::optional<std::size_t> entryAt(std::size_t row) const
    {
        // Starts one above the row and lowers the counter after the test, so the row itself is
        // looked at first, row 0 last, and the unsigned counter ends the loop without wrapping.
        for (std::size_t at = row + 1; at-- > 0;) {
            if (stamps[at])
                return at;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> nextEntry(std::size_t row) const
    {
        for (std::size_t at = row + 1; at < stamps.size(); ++at) {
            if (stamps[at])
                return at;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> previousEntry(std::size_t row) const
    {
        // From a row inside an entry this gives the first row of that same entry: with a stamp on
        // row 2 and more text on row 3, the answer for 3 is 2. Row 0 is handled apart because row
        // - 1 would wrap.
        return row == 0 ? std::nullopt : entryAt(row - 1);
    }
    std::optional<std::size_t> nextDay(std::size_t row) const
    {
        // Above the first entry there is no day to leave, so the first entry is the answer.
        // Otherwise the search stops at the next entry with a different date, even an earlier one
        // after a clock was set back.
        const auto entry = entryAt(row);
        if (!entry)
            return nextEntry(row);
        for (auto at = nextEntry(*entry); at; at = nextEntry(*at)) {
            if (!stamps[*at]->sameDay(*stamps[*entry]))
                return at;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> previousDay(std::size_t row) const
    {
        const auto entry = entryAt(row);
        if (!entry)
            return std::nullopt;
        // First walks back out of the entry's own day, which ends on the last entry of the day
        // before it in the file; the loop further down then goes on to the first entry of that
        // day. With entries of 17 March on rows 4 and 5 and one of 1 April on row 6, row 6 leads
        // to 5 and then to 4.
        auto at = previousEntry(*entry);
        while (at && stamps[*at]->sameDay(*stamps[*entry]))
            at = previousEntry(*at);
        if (!at)
            return std::nullopt;
        for (auto before = previousEntry(*at); before && stamps[*before]->sameDay(*stamps[*at]);
             before = previousEntry(*before))
            at = before;
        return at;
    }
    std::optional<std::size_t> firstOnOrAfter(const StampTime& time) const
    {
        // The first match in the order of the file wins, not the nearest time. In the journal with
        // the clock set back, 15 March 9:30 gives row 1, stamped 16 March, although row 3 has
        // exactly that time.
        for (std::size_t at = 0; at < stamps.size(); ++at) {
            if (stamps[at] && *stamps[at] >= time)
                return at;
        }
        return std::nullopt;
    }
    // Every stamp in the text, a minute before and after each, and times before and after all.
    std::set<StampTime> times() const
    {
        // A set, so that times shared by many entries are asked for only once.
        std::set<StampTime> all { { 1, 1, 1, 0, 0 }, { 2019, 1, 1, 0, 0 }, { 9999, 12, 31, 23, 59 } };
        for (const auto& found : stamps) {
            if (!found)
                continue;
            all.insert(*found);
            StampTime before = *found;
            StampTime after = *found;
            // Stays at 0, as the minute after stays at 59, so that the time remains valid without
            // carrying into the hour.
            before.minute = found->minute == 0 ? 0 : found->minute - 1;
            after.minute = found->minute == 59 ? 59 : found->minute + 1;
            all.insert(before);
            all.insert(after);
            all.insert({ found->year, found->month, found->day, 0, 0 });
        }
        return all;
    }
    journal::JournalLines lines;
    std::vector<std::optional<StampTime>> stamps;
};

std::unique_ptr<JournalIndex> loaded(const std::string& text)
{
    auto index = std::make_unique<JournalIndex>(std::make_unique<journal::MemoryBytes>(text));
    // loadSome returns true once the whole text is read, so the loop needs no body.
    while (!index->loadSome(JournalIndex::sliceBytes)) { }
    return index;
}

struct Journal {
    const char* name;
    std::string text;
};

std::string longLineWithStampAtItsCut()
{
    // A line cut into rows: the row after the cut begins with a stamp, but not a line.
    std::string line = stamp({ 2020, 5, 1, 9, 0 }) + "long";
    // The length includes the stamp, which fills the first row to the last byte and puts the stamp
    // of 2 May exactly at the start of the second.
    line.resize(JournalIndex::maxRowBytes, 'x');
    return line + stamp({ 2020, 5, 2, 9, 0 }) + "cut here\r\n" + stamp({ 2020, 5, 3, 9, 0 }) + "after\r\n";
}

std::string thousandsOfLines()
{
    // Rows 0 and 1 are entries of one day, rows 2 to 3001 continue the second, and the next day
    // starts on row 3002. Moving by entry or day has to get across all those rows without a stamp.
    std::string text
        = stamp({ 2021, 3, 1, 10, 0 }) + "short\r\n" + stamp({ 2021, 3, 1, 11, 0 }) + "long note";
    for (int i = 0; i < 3000; ++i)
        text += "\r\nline " + std::to_string(i) + " of the long note";
    return text + "\r\n" + stamp({ 2021, 3, 2, 8, 0 }) + "next day\r\n" + stamp({ 2021, 3, 2, 9, 0 })
        + "same day\r\n";
}

const std::vector<Journal>& journals()
{
    // Built once, on the first call. Names must still differ after each character other than a
    // letter or digit has become an underscore, since they name the tests. In "\x1ahidden" the
    // escape ends only because h is no hexadecimal digit; text starting with a digit or a to f
    // would need a literal of its own.
    static const std::vector<Journal> all {
        { "empty", "" },
        { "no entries", "just a line\r\nand another\r\n" },
        { "one entry", stamp({ 2012, 6, 15, 9, 5 }) + "Buy milk\r\n" },
        { "lines before the first entry", "a heading\r\n\r\n" + stamp({ 2012, 6, 15, 9, 5 }) + "first\r\n" },
        { "ordered, days of several entries",
            stamp({ 2019, 3, 14, 9, 0 }) + "a\r\n" + stamp({ 2019, 3, 14, 10, 0 }) + "b\r\nmore of b\r\n"
                + stamp({ 2019, 3, 15, 8, 0 }) + "c\r\n" + stamp({ 2019, 3, 17, 8, 0 }) + "d\r\n"
                + stamp({ 2019, 3, 17, 12, 30 }) + "e\r\n" + stamp({ 2019, 4, 1, 0, 0 }) + "f\r\n" },
        { "a clock set back",
            stamp({ 2019, 3, 15, 9, 0 }) + "a\r\n" + stamp({ 2019, 3, 16, 9, 0 }) + "b\r\n"
                + stamp({ 2019, 3, 14, 9, 0 }) + "set back\r\n" + stamp({ 2019, 3, 15, 9, 30 }) + "c\r\n"
                + stamp({ 2019, 3, 17, 9, 0 }) + "d\r\n" },
        { "a stamp-like line inside a note",
            stamp({ 2019, 3, 15, 9, 0 }) + "quoted:\r\n" + stamp({ 2001, 1, 1, 0, 0 }) + "an old line\r\n"
                + stamp({ 2019, 3, 16, 9, 0 }) + "b\r\n" },
        { "no line break at the end",
            stamp({ 2019, 3, 15, 9, 0 }) + "a\r\n" + stamp({ 2019, 3, 16, 9, 0 }) + "b" },
        { "lone LF and CR breaks",
            stamp({ 2019, 3, 15, 9, 0 }) + "a\n" + stamp({ 2019, 3, 16, 9, 0 }) + "b\rx\r"
                + stamp({ 2019, 3, 17, 9, 0 }) + "c\n" },
        { "a Ctrl-Z hides what follows",
            stamp({ 2019, 3, 15, 9, 0 }) + "a\r\n\x1a" + stamp({ 2019, 3, 16, 9, 0 }) + "hidden\r\n" },
        { "a Ctrl-Z inside an entry",
            stamp({ 2019, 3, 15, 9, 0 }) + "a\r\n" + stamp({ 2019, 3, 16, 9, 0 }) + "b\x1ahidden\r\n" },
        { "a long line cut into rows", longLineWithStampAtItsCut() },
        { "a note of thousands of lines", thousandsOfLines() },
        { "ordered, thousands of entries", manyEntries(true, 4000, 7) },
        { "unordered, thousands of entries", manyEntries(false, 4000, 11) },
    };
    return all;
}

class JournalEntriesTest : public testing::TestWithParam<Journal> { };

TEST_P(JournalEntriesTest, movesAsAPlainScanOfTheRows)
{
    const auto index = loaded(GetParam().text);
    const PlainScan scan(GetParam().text);
    // The loops below index the scan by row, so a different number of rows ends the test here.
    ASSERT_EQ(index->rowCount(), scan.stamps.size());
    const JournalEntries entries(*index);
    // nextEntry looks only after the given row, so row 0 is checked on its own. This needs at
    // least one row, from the empty journal too.
    EXPECT_EQ(entries.firstEntry(), scan.stamps[0] ? std::optional<std::size_t>(0) : scan.nextEntry(0));
    EXPECT_EQ(entries.lastEntry(), scan.entryAt(scan.stamps.size() - 1));
    for (std::size_t row = 0; row < scan.stamps.size(); ++row) {
        ASSERT_EQ(entries.stampOf(row), scan.stamps[row]) << "row " << row;
        ASSERT_EQ(entries.entryAt(row), scan.entryAt(row)) << "row " << row;
        ASSERT_EQ(entries.nextEntry(row), scan.nextEntry(row)) << "row " << row;
        ASSERT_EQ(entries.previousEntry(row), scan.previousEntry(row)) << "row " << row;
        ASSERT_EQ(entries.nextDay(row), scan.nextDay(row)) << "row " << row;
        ASSERT_EQ(entries.previousDay(row), scan.previousDay(row)) << "row " << row;
    }
}

TEST_P(JournalEntriesTest, readsStampsThatSlicesCutAnywhere)
{
    // A slice of one byte splits every stamp over many slices, one of 7 or 29 bytes ends
    // inside most of them: the load must read each stamp whole from the bytes it kept.
    const PlainScan scan(GetParam().text);
    for (const std::size_t slice : { 1, 7, 29 }) {
        JournalIndex index(std::make_unique<journal::MemoryBytes>(GetParam().text));
        while (!index.loadSome(slice)) { }
        // Checked for each slice size before the rows are compared, so that a wrong row count is
        // reported as such.
        ASSERT_EQ(index.rowCount(), scan.stamps.size());
        const JournalEntries entries(index);
        for (std::size_t row = 0; row < scan.stamps.size(); ++row) {
            ASSERT_EQ(entries.nextEntry(row), scan.nextEntry(row)) << "slice " << slice << ", row " << row;
            ASSERT_EQ(entries.nextDay(row), scan.nextDay(row)) << "slice " << slice << ", row " << row;
        }
        for (const StampTime& time : scan.times()) {
            const auto expected = scan.firstOnOrAfter(time);
            // Whole answers are compared, so an answer of none must carry row 0.
            const JournalEntries::Answer wanted = expected ? JournalEntries::Answer { Kind::found, *expected }
                                                           : JournalEntries::Answer { Kind::none, 0 };
            ASSERT_EQ(entries.firstOnOrAfter(time), wanted) << "slice " << slice << ", " << stamp(time);
        }
    }
}

TEST_P(JournalEntriesTest, goesToTheFirstEntryOnOrAfterADateAsAPlainScan)
{
    const auto index = loaded(GetParam().text);
    const PlainScan scan(GetParam().text);
    const JournalEntries entries(*index);
    for (const StampTime& time : scan.times()) {
        const auto expected = scan.firstOnOrAfter(time);
        const JournalEntries::Answer wanted = expected ? JournalEntries::Answer { Kind::found, *expected }
                                                       : JournalEntries::Answer { Kind::none, 0 };
        ASSERT_EQ(entries.firstOnOrAfter(time), wanted) << stamp(time);
    }
}

TEST_P(JournalEntriesTest, whileLoadingAnswersRightOrWaitsNeverWrong)
{
    const PlainScan scan(GetParam().text);
    JournalIndex index(std::make_unique<journal::MemoryBytes>(GetParam().text));
    // Made before anything is loaded and kept through all slices: its answers must follow the
    // index as it grows.
    const JournalEntries entries(index);
    std::vector<std::pair<StampTime, std::optional<std::size_t>>> expected;
    for (const StampTime& time : scan.times())
        expected.emplace_back(time, scan.firstOnOrAfter(time));
    // Slices of an odd size end anywhere: inside a CR LF, a stamp, a block of rows.
    const std::size_t slice = GetParam().text.size() > 20000 ? 4099 : 97;
    bool complete = false;
    // Each round asks for all the times again, which is why the large journals get larger slices
    // and so fewer rounds.
    while (!complete) {
        complete = index.loadSome(slice);
        for (const auto& [time, row] : expected) {
            const JournalEntries::Answer answer = entries.firstOnOrAfter(time);
            // An entry whose row is loaded must be found at once. One further on must give
            // waiting, since the loaded rows hold no match but later ones may; none is right only
            // at the end. An entry on row 4 is waited for until the index has five rows.
            if (row && *row < index.rowCount())
                ASSERT_EQ(answer, (JournalEntries::Answer { Kind::found, *row })) << stamp(time);
            else if (!complete)
                ASSERT_EQ(answer.kind, Kind::waiting) << stamp(time);
            else
                ASSERT_EQ(answer.kind, row ? Kind::found : Kind::none) << stamp(time);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Journals, JournalEntriesTest, testing::ValuesIn(journals()),
    [](const testing::TestParamInfo<Journal>& info) {
        // GoogleTest allows only letters, digits and underscores in these names. The cast is there
        // because isalnum is undefined for negative char values.
        std::string name;
        for (const char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(EntryBlocksTest, tellsWhetherTheStampsAreInOrder)
{
    // Equal stamps still count as in order; one step back by a minute is enough to end it.
    for (const auto& [text, ordered] : std::vector<std::pair<std::string, bool>> {
             { manyEntries(true, 1000, 3), true },
             { manyEntries(false, 1000, 3), false },
             { stamp({ 2019, 3, 15, 9, 0 }) + "a\r\n" + stamp({ 2019, 3, 15, 9, 0 }) + "same minute\r\n",
                 true },
             { stamp({ 2019, 3, 15, 9, 1 }) + "a\r\n" + stamp({ 2019, 3, 15, 9, 0 }) + "a minute back\r\n",
                 false },
         }) {
        EXPECT_EQ(loaded(text)->entryBlocks().ordered(), ordered);
    }
}

TEST(EntryBlocksTest, packsStampsInTheirOrderAndBack)
{
    // The times sit on either side of a change of day, month and year and at both ends of the
    // range. Since they are listed in rising order, comparing neighbours is enough to prove the
    // order of all.
    const std::vector<StampTime> times { { 1, 1, 1, 0, 0 }, { 2019, 3, 15, 23, 59 }, { 2019, 3, 16, 0, 0 },
        { 2019, 12, 31, 23, 59 }, { 2020, 1, 1, 0, 0 }, { 9999, 12, 31, 23, 59 } };
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(journal::EntryBlocks::unpacked(journal::EntryBlocks::packed(times[i])), times[i]);
        if (i > 0) {
            EXPECT_LT(journal::EntryBlocks::packed(times[i - 1]), journal::EntryBlocks::packed(times[i]));
        }
    }
}

} // namespace
