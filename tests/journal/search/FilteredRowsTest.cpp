/*
 * Checks the view that shows just the journal entries holding a match against a slow, simple
 * filter written here. plainFilter cuts the text into entries, keeps those with a match, and
 * JournalLines makes rows of what is left. On the other side, filtered lets MatchingEntries find
 * entries step by step and appends them to a FilteredRows in batches. Both results are
 * JournalRows, so expectSameRows can compare them call by call. The index must be loaded to its
 * end before filtered runs, as the end of its text is taken as final. The last tests run
 * MatchingEntries on a growing text and after a stop.
 */
#include "journal/search/FilteredRows.h"
#include "journal/read/ByteSource.h"
#include "journal/read/EntryStamp.h"
#include "journal/read/JournalIndex.h"
#include "journal/read/JournalLines.h"
#include "journal/search/JournalSearch.h"
#include "journal/search/MatchingEntries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using journal::FilteredRows;
using journal::JournalIndex;
using journal::JournalLines;
using journal::JournalRows;
using journal::JournalSearch;
using journal::MatchingEntries;
using journal::MemoryBytes;

namespace {

// The plain filter the rows are checked against: the text (up to its Ctrl-Z) cut into lines,
// an entry begun at the text's start and at every line that begins with a stamp, and the
// entries that hold a match, one after the other.
struct PlainEntry {
    // Offset in the journal, not in the filtered text.
    std::size_t start;
    std::string text;
};

std::vector<PlainEntry> plainEntries(std::string text)
{
    text = text.substr(0, text.find('\x1a'));
    std::vector<PlainEntry> entries;
    std::size_t lineStart = 0;
    // The second condition lets an empty text through once, so it gives one empty entry.
    while (lineStart < text.size() || entries.empty()) {
        std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
        const std::string line
            = text.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        // The first line begins an entry even without a stamp, so text before the first stamp is
        // an entry of its own.
        if (entries.empty() || journal::entryStamp(line))
            entries.push_back({ lineStart, {} });
        std::size_t next = text.size();
        // Steps over two bytes for CR LF and one for a lone CR or LF. With a CR as the last byte,
        // compare sees one character only, finds no match, and the step is one.
        if (lineEnd != std::string::npos)
            next = lineEnd + (text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1);
        entries.back().text += text.substr(lineStart, next - lineStart);
        lineStart = next;
        if (lineEnd == std::string::npos)
            break;
    }
    return entries;
}

std::vector<PlainEntry> plainFilter(const std::string& text, const JournalSearch& search)
{
    std::vector<PlainEntry> kept;
    for (PlainEntry& entry : plainEntries(text)) {
        // Each entry is searched by itself, so a match cannot reach from one entry into the next.
        const MemoryBytes bytes(entry.text);
        if (search.findForward(bytes, entry.text.size(), 0))
            kept.push_back(std::move(entry));
    }
    return kept;
}

// Returns once the whole text is loaded, so the end of the text and all its rows are final.
std::shared_ptr<JournalIndex> indexOf(const std::string& text)
{
    auto index = std::make_shared<JournalIndex>(std::make_unique<MemoryBytes>(text));
    while (!index->loadSome(JournalIndex::sliceBytes)) { }
    return index;
}

// The filter as the view fills it: in steps of step bytes over the whole text, a batch of the
// entries each step finds.
FilteredRows filtered(
    const std::shared_ptr<JournalIndex>& index, const JournalSearch& search, std::uint64_t step)
{
    FilteredRows rows(index);
    // The last argument says that the text is complete, so its last entry may be given although no
    // stamp follows it.
    MatchingEntries entries(search, index->textEnd(), true);
    FilteredRows::Batch batch = rows.batch();
    for (bool done = false; !done;) {
        // A new list for every step, so an entry is added to one batch only. A step that finds
        // nothing appends an empty batch.
        std::vector<MatchingEntries::Entry> found;
        done = entries.step(index->source(), step, found);
        for (const MatchingEntries::Entry& entry : found)
            batch.add(entry);
        batch.shrink();
        // The next batch is made from this one, so it has to be asked for before this one is moved
        // into the rows.
        FilteredRows::Batch next = batch.following();
        rows.append(std::move(batch));
        batch = std::move(next);
    }
    // Set when no more batches will come.
    rows.setComplete();
    return rows;
}

void expectSameRows(const JournalRows& shown, const JournalRows& plain)
{
    // Stops here when the counts differ, since the loops below ask both sides for the same rows.
    ASSERT_EQ(shown.rowCount(), plain.rowCount());
    for (std::size_t row = 0; row < plain.rowCount(); ++row) {
        EXPECT_EQ(shown.row(row), plain.row(row)) << "row " << row;
        EXPECT_EQ(shown.lineBreak(row), plain.lineBreak(row)) << "row " << row;
        EXPECT_EQ(shown.rowStart(row), plain.rowStart(row)) << "row " << row;
    }
    EXPECT_EQ(shown.rowStart(plain.rowCount()), plain.rowStart(plain.rowCount()));
    const std::uint64_t end = plain.rowStart(plain.rowCount());
    // Goes one past the end, so both sides must also agree on an offset outside the text.
    for (std::uint64_t offset = 0; offset <= end + 1; ++offset)
        EXPECT_EQ(shown.rowAt(offset), plain.rowAt(offset)) << "offset " << offset;
}

const std::string stamp1 = "2024-3-1(friday)9:05  ";
const std::string stamp2 = "2024-3-2(saturday)10:00  ";
const std::string stamp3 = "2024-3-3(sunday)11:30  ";
const std::string stamp4 = "2024-3-4(monday)8:00  ";

struct Case {
    const char* name;
    std::string text;
    std::string query;
    // The journal's first bytes of each entry shown.
    std::vector<std::size_t> starts;
};

std::vector<Case> cases()
{
    // The match stands far from both ends of a line longer than a row, so it is in a row that
    // begins and ends with a cut.
    const std::string longLine = std::string(20000, 'x') + "needle" + std::string(20000, 'y');
    const std::string entryA = stamp1 + "apple pie\n";
    const std::string entryB = stamp2 + "pear\nand more pear\n";
    const std::string entryC = stamp3 + "plum\nlast line: apple\n";
    const std::string entryD = stamp4 + "fig\n";
    // More than the megabyte read around the matches at once.
    std::string filler;
    // Each line is at least 97 bytes: one digit or more, 95 letters and the break. 11000 of them
    // are at least 1,067,000 bytes, more than the 1,048,576 of a megabyte.
    for (int line = 0; line < 11000; ++line)
        filler += std::to_string(line) + std::string(95, 'f') + "\n";
    // The expected starts are added up by hand from the pieces. In "lone CR" the second match is
    // in the third entry, after stamp1, the 6 bytes of "apple\r", stamp2 and the 2 bytes of "x\r".
    // The query "2024" finds every entry because the stamp is searched along with the text.
    return {
        { "text before the first stamp", "a preamble with apple\n" + entryA + entryB, "apple", { 0, 22 } },
        { "a preamble without the query", "preamble\n" + entryA + entryB, "apple", { 9 } },
        { "adjacent entries", entryA + entryC + entryB, "apple", { 0, entryA.size() } },
        { "entries apart", entryA + entryB + entryC + entryD, "apple", { 0, entryA.size() + entryB.size() } },
        { "a match in an entry's last line", entryB + entryC + entryD, "last line", { entryB.size() } },
        { "the last entry, without a line break at the end", entryA + entryB + stamp3 + "apple", "apple",
            { 0, entryA.size() + entryB.size() } },
        { "a stamp-like line inside a note begins an entry",
            entryA + stamp2 + "note\n" + stamp3 + "  quoted apple\n", "apple",
            { 0, entryA.size() + stamp2.size() + 5 } },
        { "a line that only looks like a stamp does not", stamp1 + "a\n2024-3-1(friday) apple\n" + entryB,
            "apple", { 0 } },
        { "CR LF", stamp1 + "x\r\n" + stamp2 + "apple\r\nmore\r\n" + stamp3 + "y\r\n", "apple",
            { stamp1.size() + 3 } },
        { "lone CR", stamp1 + "apple\r" + stamp2 + "x\r" + stamp3 + "apple\r", "apple",
            { 0, stamp1.size() + 6 + stamp2.size() + 2 } },
        { "mixed line ends", stamp1 + "apple\r\n" + stamp2 + "x\n" + stamp3 + "b\rapple\n", "apple",
            { 0, stamp1.size() + 7 + stamp2.size() + 2 } },
        { "a Ctrl-Z ends the text", entryA + entryB + "\x1a" + stamp3 + "apple\n", "apple", { 0 } },
        { "rows cut at 16 KB", entryA + stamp2 + longLine + "\nafter\n" + entryD, "needle",
            { entryA.size() } },
        { "a cut row before the entry", stamp2 + longLine + "\n" + entryA, "apple",
            { stamp2.size() + longLine.size() + 1 } },
        { "a match a megabyte past its entry's stamp", entryA + stamp2 + filler + "apple\n" + entryB, "apple",
            { 0, entryA.size() } },
        { "no match", entryA + entryB, "banana", {} },
        { "an empty journal", "", "apple", {} },
        { "every entry", entryA + entryC, "2024", { 0, entryA.size() } },
    };
}

class FilteredRowsTest : public testing::TestWithParam<Case> { };

TEST_P(FilteredRowsTest, ShowsWhatAPlainFilterOfTheFileShows)
{
    const Case& test = GetParam();
    const auto index = indexOf(test.text);
    // A block of 5 bytes cannot hold all of "needle" or "last line", so those matches must be
    // found across blocks.
    for (const std::size_t blockSize : { std::size_t { 5 }, JournalSearch::defaultBlockSize }) {
        const JournalSearch search(test.query, JournalSearch::Options { false, false, false }, blockSize);
        const std::vector<PlainEntry> plain = plainFilter(test.text, search);
        std::string concatenated;
        std::vector<std::size_t> starts;
        for (const PlainEntry& entry : plain) {
            concatenated += entry.text;
            starts.push_back(entry.start);
        }
        // Checks the plain filter itself against the starts written in the case, so the two
        // filters cannot be wrong together unnoticed.
        EXPECT_EQ(starts, test.starts);
        // With no entry kept this is an empty text, which still has one empty row; the filtered
        // view must show the same.
        const JournalLines expected(concatenated);
        // Steps of 3 bytes spread one entry over many steps and give many empty batches. The large
        // step covers each text at once.
        for (const std::uint64_t step : { std::uint64_t { 3 }, std::uint64_t { 1 } << 30 }) {
            SCOPED_TRACE(testing::Message() << "block " << blockSize << ", step " << step);
            const FilteredRows shown = filtered(index, search, step);
            ASSERT_EQ(shown.entryCount(), plain.size());
            for (std::size_t entry = 0; entry < plain.size(); ++entry) {
                EXPECT_EQ(shown.entryStart(entry), plain[entry].start);
                // The end includes the entry's last line break, so an adjacent entry starts
                // exactly there.
                EXPECT_EQ(shown.entryEnd(entry), plain[entry].start + plain[entry].text.size());
            }
            expectSameRows(shown, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Journals, FilteredRowsTest, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& info) {
        // GoogleTest allows only letters, digits and underscores here. Two cases must not become
        // equal once their other characters are replaced, as test names have to be unique.
        std::string name = info.param.name;
        // The cast is needed because isalnum is undefined for a negative char.
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(FilteredRows, MapsShownOffsetsToTheJournalAndBack)
{
    const std::string entryA = stamp1 + "apple\r\n";
    const std::string entryB = stamp2 + "pear\n";
    const std::string entryC = stamp3 + "apple\nmore\n";
    const std::string text = entryA + entryB + entryC;
    const auto index = indexOf(text);
    // The step is larger than the text, so both entries come in one batch; the memory check at the
    // end counts on that.
    const FilteredRows shown = filtered(index, JournalSearch("apple", false), 1 << 20);
    ASSERT_EQ(shown.entryCount(), 2U);
    EXPECT_FALSE(shown.followsPrevious(0));
    EXPECT_FALSE(shown.followsPrevious(1));
    const std::uint64_t shownEnd = entryA.size() + entryC.size();
    for (std::uint64_t at = 0; at < shownEnd; ++at) {
        const std::uint64_t inJournal = shown.journalOffset(at);
        // The entries are 29, 30 and 34 bytes long. Shown offset 28 is also 28 in the journal,
        // while 29, the first byte of the last entry, is 59 there.
        EXPECT_EQ(inJournal, at < entryA.size() ? at : at + entryB.size()) << at;
        EXPECT_EQ(shown.shownOffset(inJournal), at) << at;
    }
    // The end of the shown text is the end of the last entry; a byte cut out is not shown.
    EXPECT_EQ(shown.journalOffset(shownEnd), text.size());
    EXPECT_EQ(shown.shownOffset(text.size()), shownEnd);
    EXPECT_EQ(shown.shownOffset(entryA.size() + 3), std::nullopt);
    // An offset between shown entries leads to the next one. Offset 32 lies in the entry left out,
    // and entry 1 is the first to end after it.
    EXPECT_EQ(shown.entryReaching(entryA.size() + 3), 1U);
    EXPECT_EQ(shown.entryReaching(text.size()), std::nullopt);
    // Rows: "A apple", "C apple", "more", and the empty row after the last line break.
    EXPECT_EQ(shown.rowCount(), 4U);
    EXPECT_EQ(shown.entryOfRow(0), 0U);
    EXPECT_EQ(shown.entryOfRow(2), 1U);
    EXPECT_EQ(shown.firstRow(1), 1U);
    // Two entries of four numbers, in one batch.
    EXPECT_EQ(shown.memoryBytes(),
        2 * 4 * sizeof(std::uint64_t) + sizeof(std::vector<std::uint64_t>) + sizeof(std::size_t));
}

TEST(FilteredRows, AdjacentEntriesFollowEachOther)
{
    const std::string text = stamp1 + "apple\n" + stamp2 + "apple\n" + stamp3 + "x\n" + stamp4 + "apple\n";
    const FilteredRows shown = filtered(indexOf(text), JournalSearch("apple", false), 1 << 20);
    ASSERT_EQ(shown.entryCount(), 3U);
    // The first entry has none before it, and the last has the entry with "x" left out before it.
    // Only the second begins where the shown one before it ends.
    EXPECT_FALSE(shown.followsPrevious(0));
    EXPECT_TRUE(shown.followsPrevious(1));
    EXPECT_FALSE(shown.followsPrevious(2));
}

// While the journal loads, the entries of the part loaded are given, never one that may go on
// past it; the search of the grown text goes on where it stopped and gives the rest once.
TEST(MatchingEntries, GrowsWithTheTextWithoutGivingAnEntryTwiceOrCut)
{
    std::string text;
    // Every third note holds the query, 14 of the 40. The match is in the first line, so a slice
    // may end with a match loaded but its entry still going on in the second line.
    for (int i = 0; i < 40; ++i)
        text += (i % 2 == 0 ? stamp1 : stamp2) + "note " + std::to_string(i) + (i % 3 == 0 ? " apple" : "")
            + "\nsecond line\r\n";
    const JournalSearch search("apple", false);
    std::vector<std::size_t> expected;
    for (const PlainEntry& entry : plainFilter(text, search))
        expected.push_back(entry.start);
    const MemoryBytes bytes(text);
    for (std::size_t slice = 7; slice < text.size(); slice += 97) {
        // Kept through all the slices of one round, so an entry given twice would appear twice in
        // the comparison at the end.
        std::vector<MatchingEntries::Entry> found;
        MatchingEntries::Resume resume;
        // The end grows by one slice and is held at the text's size, so the last turn is the
        // complete one and the loop ends.
        for (std::uint64_t end = slice;; end = std::min<std::uint64_t>(end + slice, text.size())) {
            const bool complete = end == text.size();
            // A new search for every length; resume is all that it knows of the ones before.
            MatchingEntries entries(search, end, complete, resume);
            while (!entries.step(bytes, 11, found)) { }
            // Taken after the steps have reached the end, so the next search begins where this one
            // is finished.
            resume = entries.resumePoint();
            for (const MatchingEntries::Entry& entry : found)
                EXPECT_LE(entry.end, end);
            if (complete)
                break;
        }
        std::vector<std::size_t> starts;
        for (const MatchingEntries::Entry& entry : found)
            starts.push_back(static_cast<std::size_t>(entry.start));
        EXPECT_EQ(starts, expected) << "slice " << slice;
    }
}

TEST(MatchingEntries, AStoppedStepGivesNothingAndGoesOnLater)
{
    const std::string text = stamp1 + "apple\n" + stamp2 + "pear\n";
    const MemoryBytes bytes(text);
    MatchingEntries entries(JournalSearch("apple", false), text.size(), true);
    std::vector<MatchingEntries::Entry> found;
    std::stop_source stop;
    stop.request_stop();
    // False means the search is not finished, so the caller has to call again to go on.
    EXPECT_FALSE(entries.step(bytes, 1 << 20, found, stop.get_token()));
    EXPECT_TRUE(found.empty());
    // The same object finds the match now, so the stopped step did not pass over any text.
    EXPECT_TRUE(entries.step(bytes, 1 << 20, found));
    EXPECT_EQ(found, (std::vector<MatchingEntries::Entry> { { 0, stamp1.size() + 6, 1 } }));
}

} // namespace
