/*
 * Checks JournalSearch, MatchCounter and CaseFolding against expected results worked out in two
 * ways. A shared table of texts, queries and byte offsets drives the listing, counting, stepping
 * and wrapping tests, with firstFrom and lastBefore deriving each single-step answer from a row's
 * match list. For random texts there is no such list, so two slow matchers try every start and
 * build one to compare with. Small ByteSource classes stand in for a source that asks the search
 * to stop or fails to read, to check what the caller then sees.
 */
#include "journal/search/JournalSearch.h"
#include "journal/base/JournalError.h"
#include "journal/base/Utf8.h"
#include "journal/read/ByteSource.h"
#include "journal/search/CaseFolding.h"
#include "journal/search/Diacritics.h"
#include "journal/search/MatchCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

using journal::CaseFolding;
using journal::JournalSearch;
using journal::MatchCounter;
using journal::MemoryBytes;
using Match = JournalSearch::Match;
using WrappedMatch = JournalSearch::WrappedMatch;
using Direction = JournalSearch::Direction;

namespace journal {
// GoogleTest finds PrintTo through the namespace of its argument, so both overloads have to sit in
// namespace journal. Without them a failed comparison would not show the offset and length in this
// form.
void PrintTo(const JournalSearch::Match& match, std::ostream* out)
{
    *out << "{" << match.offset << "," << match.length << "}";
}
// Prints the match as the overload above does and adds " wrapped" only when the flag is set, so
// two results that differ in nothing but the flag still look different.
void PrintTo(const JournalSearch::WrappedMatch& found, std::ostream* out)
{
    PrintTo(found.match, out);
    *out << (found.wrapped ? " wrapped" : "");
}
} // namespace journal

namespace {

// Small blocks put block boundaries inside every match of the table; the default size is
// what ships.
const std::size_t blockSizes[] = { 3, 64, JournalSearch::defaultBlockSize };

// Marks a row that gives no end of its own. endOf turns it into the text's size, so it is never
// passed to a search as a position.
constexpr std::uint64_t wholeText = ~std::uint64_t { 0 };

// One row of the table. Offsets and lengths count UTF-8 bytes, not characters. The matches have to
// be listed in ascending order, because firstFrom and lastBefore rely on it, and no occurrence may
// overlap a listed one, because the tests also search from one byte after each match's start.
struct Case {
    const char* name;
    std::string text;
    std::string query;
    bool matchCase;
    // Find Next takes a match that starts exactly here, Find Previous only one that starts before.
    // With start 11 and matches at 4, 10 and 16, the answers are 16 and 10.
    std::uint64_t start; // where Find Next and Find Previous begin
    std::vector<Match> matches; // every match, each search going on after the one before
    // May lie inside a match or even inside a character: an end of 7 leaves "milk mi" of "milk
    // milk", so only the match at 0 counts.
    std::uint64_t end = wholeText; // the end of the text shown, if not the text's length
    bool wholeWords = false;
    bool matchDiacritics = true;

    // The values are matched to the option fields by position, so this order has to follow the
    // order of the fields in Options.
    JournalSearch::Options options() const { return { matchCase, wholeWords, matchDiacritics }; }
};

// These names make the positional booleans of the rows below readable. The first two are values
// for wholeWords, the third for matchDiacritics.
constexpr bool words = true;
constexpr bool anyWhere = false;
constexpr bool noDiacritics = false;

// Builds a line whose word starts at byte offset "before", so a row can place a match exactly on a
// block boundary. Neither filler letter, x nor y, occurs in the queries used with it, so the
// filler adds no matches.
std::string longLine(std::size_t before, const std::string& word)
{
    return std::string(before, 'x') + word + std::string(100, 'y') + "\r\n";
}

// In "Café CAFÉ café" each accented letter takes two bytes, so the words start at 0, 6 and 12 and
// are five bytes long. The length is that of the text found, not of the query: "k" finds the
// Kelvin sign with length 3, and "resume" finds a word with two combining accents with length 10.
const std::vector<Case>& cases()
{
    // Built on the first call and shared by the tests that go through it, which get it as const
    // and so cannot change a row for one another.
    static const std::vector<Case> table = {
        { "ascii ignoring case", "Buy milk\r\nMILK, Milk", "milk", false, 11,
            { { 4, 4 }, { 10, 4 }, { 16, 4 } } },
        { "ascii with case", "Buy milk\r\nMILK, Milk", "Milk", true, 11, { { 16, 4 } } },
        { "ascii upper query", "Buy milk\r\nMILK, Milk", "mILk", false, 0,
            { { 4, 4 }, { 10, 4 }, { 16, 4 } } },
        { "accents", "Café CAFÉ café", "café", false, 6, { { 0, 5 }, { 6, 5 }, { 12, 5 } } },
        { "accents with case", "Café CAFÉ café", "CAFÉ", true, 6, { { 6, 5 } } },
        { "accent is not its base letter", "Cafe CAFÉ", "cafe", false, 9, { { 0, 4 } } },
        { "Greek omega and the ohm sign", "Ω ω \u2126", "ω", false, 3, { { 0, 2 }, { 3, 2 }, { 6, 3 } } },
        { "Greek final sigma", "λόγος ΛΌΓΟΣ", "λόγοσ", false, 11, { { 0, 10 }, { 11, 10 } } },
        { "Kelvin sign is three bytes", "\u212A k K", "k", false, 4, { { 0, 3 }, { 4, 1 }, { 6, 1 } } },
        { "Kelvin sign in the query", "\u212A k K", "\u212A", false, 1, { { 0, 3 }, { 4, 1 }, { 6, 1 } } },
        { "Kelvin sign with case", "\u212A k K", "k", true, 0, { { 4, 1 } } },
        { "CJK", "日本語のテキスト日本", "日本", false, 10, { { 0, 6 }, { 24, 6 } } },
        { "emoji", "a😀b😀", "😀b", false, 5, { { 1, 5 } } },
        { "emoji alone", "a😀b😀", "😀", true, 5, { { 1, 4 }, { 6, 4 } } },
        { "broken bytes around a match", "\xC3milk\x80 \xFFMilk\xE2\x82", "milk", false, 8,
            { { 1, 4 }, { 8, 4 } } },
        { "broken byte inside a match", "mi\xFFlk mi\xC3lk mi\x80lk", "milk", false, 0, {} },
        { "a lone lead byte before a character", "\xC3\xC3\xA9\xE9", "é", false, 0, { { 1, 2 } } },
        { "overlong forms are not the letter", "ba\xC1\xA1 ba\xE0\x81\xA1 baa", "BAA", false, 0,
            { { 11, 3 } } },
        { "a character cut short by the end", "caf\xC3", "café", false, 0, {} },
        { "a character cut short by the end shown", "café", "café", false, 0, {}, 4 },
        { "no match across CR LF", "milk\r\nshake milkshake", "milk\r\nshake", false, 0, {} },
        { "no match across LF", "milk\nshake", "k\ns", true, 0, {} },
        { "nothing after the end shown", "milk\x1Amilk", "milk", false, 3, { { 0, 4 } }, 4 },
        { "a match cut by the end shown", "milk milk", "milk", false, 0, { { 0, 4 } }, 7 },
        { "empty query", "milk", "", false, 0, {} },
        { "empty query with case", "milk", "", true, 0, {} },
        { "ill-formed query", "\xC3\xA9", "\xC3", true, 0, {} },
        { "no match", "Buy milk", "bread", false, 0, {} },
        { "a match at the very end", "Buy milk", "K", false, 8, { { 7, 1 } } },
        { "long line, default block boundary inside the match",
            longLine(JournalSearch::defaultBlockSize - 3, "Needle"), "needle", false, 1,
            { { JournalSearch::defaultBlockSize - 3, 6 } } },
        { "long line, Kelvin sign on the default block boundary",
            longLine(JournalSearch::defaultBlockSize - 1, "\u212Aettle"), "kettle", false, 2,
            { { JournalSearch::defaultBlockSize - 1, 8 } } },
        { "long line, with case, after a 16 KB row", longLine(16 * 1024 - 2, "Needle"), "Needle", true, 20000,
            { { 16 * 1024 - 2, 6 } } },
        { "a decomposed accent is not its base letter", "cafe\u0301 cafe", "cafe", false, 0, { { 7, 4 } } },

        { "whole words: a stamp's date is not the start of another",
            "2024-3-13(monday)9:5  x\r\n2024-3-1(friday)9:5", "2024-3-1", false, 0, { { 25, 8 } }, wholeText,
            words },
        { "whole words: not inside a word, nor before an apostrophe", "cat concat cat's cats, cat", "cat",
            false, 0, { { 0, 3 }, { 23, 3 } }, wholeText, words },
        { "whole words: a number with a point is one", "3.5 3 x3 3,", "3", false, 0, { { 4, 1 }, { 9, 1 } },
            wholeText, words },
        { "whole words: an underscore joins", "a_b a b_", "a", false, 0, { { 4, 1 } }, wholeText, words },
        { "whole words: ideographs are a word each", "日本語のテキスト日本", "日本", false, 0,
            { { 0, 6 }, { 24, 6 } }, wholeText, words },
        { "whole words: katakana hold together", "日本語のテキスト日本", "テキ", false, 0, {}, wholeText,
            words },
        { "whole words: a katakana word", "日本語のテキスト日本", "テキスト", false, 0, { { 12, 12 } },
            wholeText, words },
        { "whole words: ignoring case, at both ends of the text", "Milk milky MILK", "milk", false, 0,
            { { 0, 4 }, { 11, 4 } }, wholeText, words },
        { "whole words: a mark belongs to the word before", "cafe\u0301s cafe\u0301 cafe", "cafe\u0301", true,
            0, { { 8, 6 } }, wholeText, words },
        { "whole words: long line, a word across the default block boundary",
            longLine(JournalSearch::defaultBlockSize - 3, " Needle ") + "needles", "needle", false, 0,
            { { JournalSearch::defaultBlockSize - 2, 6 } }, wholeText, words },

        { "without diacritics: composed", "Résumé resume RESUME", "resume", false, 0,
            { { 0, 8 }, { 9, 6 }, { 16, 6 } }, wholeText, anyWhere, noDiacritics },
        { "without diacritics: decomposed, the marks in the match", "Re\u0301sume\u0301 x", "resume", false,
            0, { { 0, 10 } }, wholeText, anyWhere, noDiacritics },
        { "without diacritics: the query's own count for nothing", "resume r\u00e9sum\u00e9",
            "re\u0301sume\u0301", false, 0, { { 0, 6 }, { 7, 8 } }, wholeText, anyWhere, noDiacritics },
        { "without diacritics, with case", "Résumé résumé", "resume", true, 0, { { 9, 8 } }, wholeText,
            anyWhere, noDiacritics },
        { "without diacritics, with case: every letter's case", "RÉSUMÉ rÉsumé résumé", "résumé", true, 0,
            { { 18, 8 } }, wholeText, anyWhere, noDiacritics },
        { "without diacritics: a letter that does not decompose stays", "ø o", "o", false, 0, { { 3, 1 } },
            wholeText, anyWhere, noDiacritics },
        { "without diacritics: Greek tonos", "λόγος ΛΌΓΟΣ", "λογοσ", false, 0, { { 0, 10 }, { 11, 10 } },
            wholeText, anyWhere, noDiacritics },
        { "without diacritics: Vietnamese, two marks on a letter", "Việt Nam", "viet", false, 0, { { 0, 6 } },
            wholeText, anyWhere, noDiacritics },
        { "without diacritics, whole words", "re\u0301sume\u0301 resumes", "resume", false, 0, { { 0, 10 } },
            wholeText, words, noDiacritics },
        { "without diacritics: the first letter accented, on every block boundary", "xÉcole école", "ecole",
            false, 0, { { 1, 6 }, { 8, 6 } }, wholeText, anyWhere, noDiacritics },
    };
    return table;
}

// The end to hand to a search: the row's own if it has one, else the size of the text in bytes.
std::uint64_t endOf(const Case& test) { return test.end == wholeText ? test.text.size() : test.end; }

// The expected answer of a forward search. The bound is inclusive, and the first hit is the
// nearest one only because the matches are in ascending order.
std::optional<Match> firstFrom(const std::vector<Match>& matches, std::uint64_t from)
{
    for (const Match& match : matches) {
        if (match.offset >= from)
            return match;
    }
    return std::nullopt;
}

// The expected answer of a backward search. The bound is exclusive, so starting from a match's own
// offset gives the one before it. Later hits overwrite earlier ones, which leaves the nearest
// because of the ascending order.
std::optional<Match> lastBefore(const std::vector<Match>& matches, std::uint64_t before)
{
    std::optional<Match> found;
    for (const Match& match : matches) {
        if (match.offset < before)
            found = match;
    }
    return found;
}

TEST(JournalSearch, FindsEveryMatchAndOnlyMatchesWhateverTheBlockSize)
{
    for (const Case& test : cases()) {
        const MemoryBytes bytes(test.text);
        const std::uint64_t end = endOf(test);
        // The result must not depend on the block size. With blocks of 3 bytes even "milk" is
        // split over two reads, and a three-byte character can be as well.
        for (const std::size_t blockSize : blockSizes) {
            SCOPED_TRACE(std::string(test.name) + ", block size " + std::to_string(blockSize));
            const JournalSearch search(test.query, test.options(), blockSize);

            EXPECT_EQ(search.matchesIn(bytes, end, 0, end), test.matches);
            EXPECT_EQ(search.count(bytes, end, 0, end).matches, test.matches.size());
            EXPECT_EQ(search.findForward(bytes, end, test.start), firstFrom(test.matches, test.start));
            EXPECT_EQ(search.findBackward(bytes, end, test.start), lastBefore(test.matches, test.start));
            EXPECT_EQ(search.findForward(bytes, end, 0), firstFrom(test.matches, 0));
            EXPECT_EQ(search.findBackward(bytes, end, end), lastBefore(test.matches, end));
            for (const Match& match : test.matches) {
                // The range holds just the last byte of the match, yet the whole match is
                // expected. matchesIn therefore reports matches that reach into the range from
                // before it, not only those that start in it.
                EXPECT_EQ(search.matchesIn(bytes, end, match.end() - 1, match.end()), std::vector { match });
                // One byte past its start the match no longer counts, so the next one in the list
                // is expected, or none after the last.
                EXPECT_EQ(search.findForward(bytes, end, match.offset + 1),
                    firstFrom(test.matches, match.offset + 1));
                // Searching back from a match's own start must not return that match, or Find
                // Previous would stay where it is.
                EXPECT_EQ(
                    search.findBackward(bytes, end, match.offset), lastBefore(test.matches, match.offset));
                // The view starts at the match and is cut at the end shown, not at the end of the
                // text, so the matcher gets no bytes that the other searches would not see.
                EXPECT_EQ(search.matchLengthAt(
                              std::string_view(test.text).substr(match.offset, end - match.offset)),
                    match.length);
            }
        }
    }
}

// Works out the wrapped answer from the match list: the nearest match in the direction asked for,
// else the one at the far side with the flag set, else nothing. With a single match at 6 and start
// 6, forward finds it directly, while backward finds nothing before 6 and comes round to the same
// match.
TEST(JournalSearch, WrapsAroundTheEndAndTheBeginningAndSaysSo)
{
    for (const Case& test : cases()) {
        SCOPED_TRACE(test.name);
        const MemoryBytes bytes(test.text);
        const std::uint64_t end = endOf(test);
        const JournalSearch search(test.query, test.options(), 64);

        std::optional<WrappedMatch> forward;
        if (const auto ahead = firstFrom(test.matches, test.start))
            forward = WrappedMatch { *ahead, false };
        else if (!test.matches.empty())
            forward = WrappedMatch { test.matches.front(), true };
        EXPECT_EQ(search.findWrapping(bytes, end, test.start, Direction::Forward), forward);

        std::optional<WrappedMatch> backward;
        if (const auto behind = lastBefore(test.matches, test.start))
            backward = WrappedMatch { *behind, false };
        else if (!test.matches.empty())
            backward = WrappedMatch { test.matches.back(), true };
        EXPECT_EQ(search.findWrapping(bytes, end, test.start, Direction::Backward), backward);
    }
}

// With just one match, wrapping has to come back to it, and only the flag tells whether the search
// went round. The match covers bytes 4 to 7.
TEST(JournalSearch, WrappingFromEitherSideOfTheOnlyMatch)
{
    const MemoryBytes bytes("Buy milk\r\nand bread\r\n");
    const JournalSearch search("MILK", false);
    const Match milk { 4, 4 };
    struct Wrap {
        std::uint64_t from = 0;
        Direction direction = Direction::Forward;
        WrappedMatch expected;
    };
    // Forward, the flag changes between 4 and 5, since a match starting at the given position
    // still counts. Backward, it changes between 5 and 4, since there the match has to start
    // before the position. The text is 21 bytes long, so 21 starts at its very end.
    const Wrap wraps[] = {
        { 0, Direction::Forward, { milk, false } },
        { 4, Direction::Forward, { milk, false } },
        { 5, Direction::Forward, { milk, true } },
        { 8, Direction::Forward, { milk, true } }, // Find Next from the current match's end
        { 21, Direction::Forward, { milk, true } },
        { 21, Direction::Backward, { milk, false } },
        { 5, Direction::Backward, { milk, false } },
        { 4, Direction::Backward, { milk, true } }, // Find Previous from the current match's start
        { 0, Direction::Backward, { milk, true } },
    };
    for (const Wrap& wrap : wraps)
        EXPECT_EQ(search.findWrapping(bytes, bytes.bytes().size(), wrap.from, wrap.direction), wrap.expected)
            << wrap.from << (wrap.direction == Direction::Forward ? " forward" : " backward");
}

// A count spread over many small steps has to come to the same total as the row's match list. The
// search's block size of 5 falls in with none of the slice sizes, so slices and blocks end at
// different places.
TEST(JournalSearch, CountingInSlicesOfAnySizeEqualsCountingAtOnce)
{
    for (const Case& test : cases()) {
        const MemoryBytes bytes(test.text);
        const std::uint64_t end = endOf(test);
        for (const std::uint64_t slice : { 1, 2, 7, 1000 }) {
            SCOPED_TRACE(std::string(test.name) + ", slices of " + std::to_string(slice));
            MatchCounter counter(JournalSearch(test.query, test.options(), 5), end);
            std::uint64_t position = counter.position();
            int steps = 0;
            while (!counter.step(bytes, slice)) {
                // Each step that does not finish has to move the position on. Without this check a
                // counter that got stuck would keep the loop going.
                ASSERT_GT(counter.position(), position);
                position = counter.position();
                // A second bound on the loop, a little over four million steps. It has to stay
                // above the length of the longest text in the table, since slices of one byte can
                // take about a step per byte.
                ASSERT_LT(++steps, 1 << 22);
            }
            EXPECT_TRUE(counter.done());
            EXPECT_EQ(counter.position(), end);
            EXPECT_EQ(counter.count(), test.matches.size());
        }
    }
}

// Listing and counting go on after the end of each match, so "aa" in "aaaaa" gives 0 and 2, and
// the last letter is left over. In "ababab" at 11, the occurrence at 13 overlaps the one taken and
// is left out.
TEST(JournalSearch, MatchesThatOverlapGoOnAfterTheMatchWhenCountedOrListed)
{
    const MemoryBytes bytes("aaaaa abab ababab");
    const auto end = bytes.bytes().size();
    struct Overlap {
        const char* query;
        std::vector<Match> listed;
        std::uint64_t count;
    };
    const Overlap overlaps[] = {
        { "aa", { { 0, 2 }, { 2, 2 } }, 2 },
        { "AbAb", { { 6, 4 }, { 11, 4 } }, 2 },
    };
    for (const Overlap& overlap : overlaps) {
        const JournalSearch search(overlap.query, false, 3);
        EXPECT_EQ(search.matchesIn(bytes, end, 0, end), overlap.listed) << overlap.query;
        EXPECT_EQ(search.count(bytes, end, 0, end).matches, overlap.count) << overlap.query;
    }
    // Find Next and Find Previous find a match wherever one starts: the caller goes on from
    // the current match's end or start.
    const JournalSearch search("aa", false);
    // Offset 1 is not in the list above, but a match does start there, so it is the nearest one
    // forward.
    EXPECT_EQ(search.findForward(bytes, end, 1), (Match { 1, 2 }));
    // Likewise the nearest start before 4 is 3, though listing the whole text would give only 0
    // and 2.
    EXPECT_EQ(search.findBackward(bytes, end, 4), (Match { 3, 2 }));
    // Byte 3 belongs to the listed match at 2, while another occurrence starts at 3 itself. The
    // answer has to be the one at 2, so that listing a part of the text agrees with listing all of
    // it.
    EXPECT_EQ(search.matchesIn(bytes, end, 3, 4), (std::vector<Match> { { 2, 2 } }));
}

// Queries that are empty, hold a line break or are not well-formed UTF-8 have to be recognised
// from the query alone. The last two are a character cut short and a surrogate written as three
// bytes, which UTF-8 forbids.
TEST(JournalSearch, QueriesThatCanMatchNothing)
{
    const std::pair<std::string, bool> queries[] = {
        { "", false },
        { "a\rb", false },
        { "a\nb", true },
        { "\xE2\x82", false },
        { "\xED\xA0\x80", true },
    };
    for (const auto& [query, matchCase] : queries)
        EXPECT_TRUE(JournalSearch(query, matchCase).matchesNothing()) << testing::PrintToString(query);
    EXPECT_FALSE(JournalSearch("a", false).matchesNothing());
    // Ignoring case, "k" also matches the Kelvin sign of three bytes, so the bound is that of the
    // longest variant, not of the query.
    EXPECT_EQ(JournalSearch("k", false).maxMatchBytes(), 3U);
    EXPECT_EQ(JournalSearch("k", true).maxMatchBytes(), 1U);
    // Three bytes for the ohm sign, which folds to omega, and three for the Kelvin sign.
    EXPECT_EQ(JournalSearch("ωk", false).maxMatchBytes(), 6U);
}

// Asks its search to stop on a given read, as the window does when a new query comes.
class StoppingBytes final : public journal::ByteSource {
public:
    // Copies of a std::stop_source share one stop state, so a request made through the copy kept
    // here shows in the tokens that the test takes from its own stopper.
    StoppingBytes(std::string text, std::stop_source stopper, int stopOnRead)
        : bytes_(std::move(text))
        , stopper_(std::move(stopper))
        , stopOnRead_(stopOnRead)
    {
    }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const override
    {
        // The count goes up before the comparison, so reads are numbered from 1 and a stopOnRead
        // of 0 never asks for a stop. The request comes before the bytes are delivered, so the
        // read that triggers it still returns its data.
        if (++reads_ == stopOnRead_)
            stopper_.request_stop();
        return bytes_.readAt(offset, buffer, size);
    }
    int reads() const { return reads_; }

private:
    MemoryBytes bytes_;
    // Mutable because readAt is const, while request_stop is not a const member.
    mutable std::stop_source stopper_;
    int stopOnRead_;
    mutable std::atomic<int> reads_ = 0;
};

// The text is 2011 bytes long, with "milk" at 1001 and 2007. In blocks of 100, three reads do not
// reach the match at 1001 from either 0 or 1500, so a stopped search has to return nothing, and
// the read count shows that it did not go on.
TEST(JournalSearch, AStoppedSearchEndsAfterItsBlockAndFindsNothing)
{
    const std::string text = std::string(1000, 'x') + " milk " + std::string(1000, 'x') + " milk";
    const auto end = text.size();
    const JournalSearch search("milk", false, 100);
    {
        std::stop_source stopper;
        const StoppingBytes bytes(text, stopper, 3);
        EXPECT_EQ(search.findForward(bytes, end, 0, stopper.get_token()), std::nullopt);
        EXPECT_EQ(bytes.reads(), 3);
    }
    {
        std::stop_source stopper;
        const StoppingBytes bytes(text, stopper, 3);
        EXPECT_EQ(search.findBackward(bytes, end, 1500, stopper.get_token()), std::nullopt);
        EXPECT_EQ(bytes.reads(), 3);
    }
    {
        std::stop_source stopper;
        const StoppingBytes bytes(text, stopper, 3);
        EXPECT_EQ(
            search.findWrapping(bytes, end, 1500, Direction::Backward, stopper.get_token()), std::nullopt);
        EXPECT_EQ(bytes.reads(), 3);
    }
    {
        std::stop_source stopper;
        // Stopped before it starts, so no block may be read at all. The 0 below keeps the source
        // from asking for a stop itself.
        stopper.request_stop();
        const StoppingBytes bytes(text, stopper, 0);
        EXPECT_EQ(search.matchesIn(bytes, end, 0, end, stopper.get_token()), std::vector<Match> {});
        EXPECT_EQ(bytes.reads(), 0);
    }
    // A stopped count goes on where it stopped and comes to the same total.
    std::stop_source stopper;
    // Twelve reads of 100 bytes bring the counter to 1200, past the match at 1001 and short of the
    // one at 2007. That gives the count of 1 and the position expected below.
    const StoppingBytes bytes(text, stopper, 12);
    MatchCounter counter(search, end);
    EXPECT_FALSE(counter.step(bytes, end, stopper.get_token()));
    EXPECT_EQ(counter.count(), 1U);
    EXPECT_EQ(counter.position(), 1200U);
    // Called without a token, since the one used before stays stopped for good.
    EXPECT_TRUE(counter.step(bytes, end));
    EXPECT_EQ(counter.count(), 2U);
}

// The mark is the offset of the current match, and the count before it takes in matches that start
// before it. A mark of 5 gives 1, because the match at 5 is not before itself, and a mark of 6
// gives 2.
TEST(JournalSearch, CountsTheMatchesBeforeTheCurrentOneInTheSamePass)
{
    const MemoryBytes bytes("milk milk milk milk"); // matches at 0, 5, 10 and 15
    const auto end = bytes.bytes().size();
    // Marks inside a match, at the end of the text (19) and beyond it (100) are included. Past the
    // end, every match counts as before the mark.
    const std::pair<std::uint64_t, std::uint64_t> marks[]
        = { { 0, 0 }, { 3, 1 }, { 5, 1 }, { 6, 2 }, { 10, 2 }, { 15, 3 }, { 19, 4 }, { 100, 4 } };
    for (const auto& [mark, before] : marks) {
        for (const std::uint64_t slice : { 1, 3, 100 }) {
            MatchCounter counter(JournalSearch("MILK", false, 4), end);
            // Set before the first step, so that the counter passes the mark on its way. The
            // second part of the test sets marks when counting is already under way.
            counter.setMark(mark);
            while (!counter.step(bytes, slice)) { }
            EXPECT_EQ(counter.countBeforeMark(), before) << mark << " in slices of " << slice;
            EXPECT_EQ(counter.count(), 4U);
        }
    }

    // The first slice goes on to 14, the end of the match at 10 that it took in.
    MatchCounter counter(JournalSearch("MILK", false), end);
    EXPECT_FALSE(counter.step(bytes, 12));
    EXPECT_EQ(counter.position(), 14U);
    // The counter is already past 5 and kept only its running total, so it can no longer say how
    // many matches came before this mark.
    counter.setMark(5);
    EXPECT_EQ(counter.countBeforeMark(), std::nullopt);
    // A mark exactly at the position can be answered at once: the matches at 0, 5 and 10 counted
    // so far are those before it.
    counter.setMark(14);
    EXPECT_EQ(counter.countBeforeMark(), 3U);
    // This mark lies ahead, so there is no answer until the counter gets there.
    counter.setMark(15);
    EXPECT_EQ(counter.countBeforeMark(), std::nullopt);
    // The slice of 100 would reach the end of the text, but the step stops at 15 and so returns
    // false. The match that starts at the mark is counted only by the next step.
    EXPECT_FALSE(counter.step(bytes, 100)); // a slice ends at the mark
    EXPECT_EQ(counter.countBeforeMark(), 3U);
    EXPECT_TRUE(counter.step(bytes, 100));
    EXPECT_EQ(counter.count(), 4U);

    // Counts only the range from 0 to 10. The match at 10 starts at the end of the range and is
    // left out, which leaves those at 0 and 5.
    MatchCounter before(JournalSearch("MILK", false), end, 0, 10);
    EXPECT_TRUE(before.step(bytes, 1000));
    EXPECT_EQ(before.count(), 2U);
}

// A journal that can no longer be read, as a file on a removed disk.
class FailingBytes final : public journal::ByteSource {
public:
    std::size_t readAt(std::uint64_t /*offset*/, char* /*buffer*/, std::size_t /*size*/) const override
    {
        // Thrown on every read, whatever the offset, so a test using this source can tell whether
        // a read took place.
        throw journal::JournalError::fromErrno("pread", EIO);
    }
};

// A read error has to come out of the search as an exception and not as "no match", which the
// caller could not tell from a real answer.
TEST(JournalSearch, ReadErrorsReachTheCallerAndACountCanGoOnAfterOne)
{
    const FailingBytes failing;
    const JournalSearch search("milk", false);
    EXPECT_THROW(search.findForward(failing, 100, 0), journal::JournalError);
    EXPECT_THROW(search.findWrapping(failing, 100, 50, Direction::Backward), journal::JournalError);
    EXPECT_THROW(search.matchesIn(failing, 100, 0, 10), journal::JournalError);
    EXPECT_EQ(search.findForward(failing, 100, 100), std::nullopt); // nothing left to read
    // The end of 9 is the length of the "milk milk" used below. The failed step must leave the
    // counter usable: the same counter, given a source that can be read, still finds both matches.
    MatchCounter counter(search, 9);
    EXPECT_THROW(counter.step(failing, 100), journal::JournalError);
    EXPECT_TRUE(counter.step(MemoryBytes("milk milk"), 100));
    EXPECT_EQ(counter.count(), 2U);
}

TEST(JournalSearch, ATextShorterThanItsEndEndsWhereItEnds)
{
    // A journal that shrank under the view: the end passed is past the bytes there are.
    const MemoryBytes bytes("milk mil");
    const JournalSearch search("milk", false, 3);
    EXPECT_EQ(search.matchesIn(bytes, 100, 0, 100), (std::vector<Match> { { 0, 4 } }));
    EXPECT_EQ(search.findBackward(bytes, 100, 100), (Match { 0, 4 }));
    EXPECT_EQ(search.count(bytes, 100, 0, 100).matches, 1U);
}

// The plain way, one start at a time with nothing skipped: decode each character whole, then
// reject what UTF-8 forbids, fold and compare. Short texts only.
std::size_t plainMatchLength(
    std::string_view text, std::size_t at, const std::u32string& query, bool matchCase)
{
    const std::size_t start = at;
    // Goes through the query by code points while "at" moves through the text by bytes. Each
    // wanted character has to match one whole character of the text.
    for (const char32_t wanted : query) {
        if (at >= text.size())
            return 0;
        const auto lead = static_cast<unsigned char>(text[at]);
        // The length comes from the first byte alone. A continuation byte, 0x80 to 0xBF, gives 0
        // and so cannot start a match.
        const std::size_t length = lead < 0x80 ? 1
            : lead >= 0xF0                     ? 4
            : lead >= 0xE0                     ? 3
            : lead >= 0xC0                     ? 2
                                               : 0;
        // Has to come before the loop below, which reads up to length - 1 bytes beyond the first.
        // A character cut off by the end of the text is no match.
        if (length == 0 || at + length > text.size())
            return 0;
        // The shift leaves the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For É, the bytes C3 89 give 3, then 3 * 64 + 9 = 0xC9.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if ((byte & 0xC0) != 0x80)
                return 0;
            code = (code << 6) | (byte & 0x3F);
        }
        // Indexed by the length: the smallest code point that needs that many bytes. The bytes C1
        // A1 decode to 0x61, below 0x80, so they are refused and not taken for the letter a. E0 81
        // A1 gives 0x61 too and fails against 0x800.
        const char32_t shortest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < shortest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return 0;
        // Both sides are folded, because the query's code points are passed in as they were
        // written, such as a capital sigma or the Kelvin sign.
        if (matchCase ? code != wanted : CaseFolding::fold(code) != CaseFolding::fold(wanted))
            return 0;
        at += length;
    }
    // The bytes taken up in the text, which can differ from the query's length. For a query that
    // is not empty, 0 can only mean no match.
    return at - start;
}

// Compares the search with plainMatchLength on 3000 short texts put together at random. Pieces of
// characters can join up: C3 followed by A9 becomes a real é, while either alone stays a stray
// byte.
TEST(JournalSearch, AgreesWithThePlainWayOnRandomTextsOfTrickyPieces)
{
    const char* const pieces[] = { "a", "A", "k", "K", "\u212A", "é", "É", "\xC3", "\xA9", "\x80", "\r\n",
        " ", "σ", "ς", "Σ", "\xE2\x84", "\xC1\xA1", "\xE0\x81\xA1", "\xF0\x9F\x98\x80", "日", "j" };
    // Each query is given twice, as UTF-8 for the search and as code points for the plain way. The
    // two forms have to be kept the same.
    const std::pair<std::string, std::u32string> queries[] = { { "a", U"a" }, { "k", U"k" }, { "é", U"é" },
        { "Σ", U"Σ" }, { "ak", U"ak" }, { "kA", U"kA" }, { "\u212Aa", U"\u212Aa" }, { "σς", U"σς" },
        { "aka", U"aka" }, { "a\U0001F600", U"a\U0001F600" }, { "日a", U"日a" } };
    // Sizes of 1 to 3 bytes are smaller than some characters in the texts, so a single character
    // is spread over several blocks.
    const std::size_t sizes[] = { 1, 2, 3, 5, 8, 16, 17, 33, JournalSearch::defaultBlockSize };
    // A fixed start value gives the same texts on every run, so a failure can be repeated. Adding
    // or moving a call to next changes everything drawn after it.
    std::uint32_t random = 2024;
    const auto next = [&random](std::uint32_t below) {
        random = random * 1103515245 + 12345;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped. The argument must not be 0, which is why the calls below add 1 to lengths that
        // can be 0.
        return ((random >> 8) & 0xFFFFFF) % below;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::uint32_t count = next(60); count > 0; --count)
            text += pieces[next(std::size(pieces))];
        const auto& [query, codes] = queries[next(std::size(queries))];
        const bool matchCase = next(2) == 0;
        const JournalSearch search(query, matchCase, sizes[next(std::size(sizes))]);
        const MemoryBytes bytes(text);
        // May fall anywhere, even within a character. The plain way gets the text cut at the same
        // place, so both sides judge the same bytes.
        const std::uint64_t end = next(static_cast<std::uint32_t>(text.size()) + 1);
        const std::string_view shown = std::string_view(text).substr(0, end);
        SCOPED_TRACE(testing::PrintToString(shown) + " for " + testing::PrintToString(query)
            + (matchCase ? " with case" : ""));

        // Two lists, because the search has two rules. everyStart holds each start that matches,
        // overlapping or not, for findForward and findBackward. split goes on after each match,
        // for listing and counting. For "aka" in "akaka" the first holds 0 and 2, the second only
        // 0.
        std::vector<Match> everyStart;
        std::vector<Match> split;
        for (std::size_t at = 0; at < shown.size(); ++at) {
            if (const std::size_t length = plainMatchLength(shown, at, codes, matchCase); length != 0) {
                everyStart.push_back({ at, length });
                // An occurrence that starts right where the last one ended is taken, one that
                // starts earlier is not.
                if (split.empty() || split.back().end() <= at)
                    split.push_back({ at, length });
            }
        }
        ASSERT_EQ(search.matchesIn(bytes, end, 0, end), split);
        ASSERT_EQ(search.count(bytes, end, 0, end).matches, split.size());
        const std::uint64_t start = next(static_cast<std::uint32_t>(end) + 1);
        ASSERT_EQ(search.findForward(bytes, end, start), firstFrom(everyStart, start)) << start;
        ASSERT_EQ(search.findBackward(bytes, end, start), lastBefore(everyStart, start)) << start;
    }
}

// Without diacritics, the plain way: the text decoded at each start, each character's base
// letter compared with the query's, the marks after each letter passed over.
std::size_t plainLengthWithoutDiacritics(
    std::string_view text, std::size_t start, const std::u32string& query, bool matchCase)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    // What two letters are compared by. The mark is taken off first and the case folded after, if
    // at all, so É and e agree when case is ignored, and with case É agrees only with forms of E.
    const auto key = [matchCase](char32_t c) {
        const char32_t base = journal::Diacritics::base(c);
        return matchCase ? base : CaseFolding::fold(base);
    };
    const auto* at = begin + start;
    for (const char32_t wanted : query) {
        // At the end of the text an empty sequence takes the place of a decoded one, so nothing is
        // decoded there.
        const journal::Utf8Sequence decoded
            = at < end ? journal::decodeUtf8(at, end) : journal::Utf8Sequence {};
        if (decoded.length == 0 || key(decoded.code) != key(wanted))
            return 0;
        at += decoded.length;
        // Passes over at most four marks after each letter, the last one included, so marks that
        // follow the final letter belong to the match. An e with a combining acute after it
        // therefore counts three bytes.
        for (int marks = 0; marks < 4 && at < end; ++marks) {
            const journal::Utf8Sequence mark = journal::decodeUtf8(at, end);
            if (mark.length == 0 || !journal::Diacritics::isMark(mark.code))
                break;
            at += mark.length;
        }
    }
    return static_cast<std::size_t>(at - (begin + start));
}

// The same comparison as above with diacritics ignored, on texts of 20 to 219 pieces. The search
// gets the whole text each time, so no end cuts it short here.
TEST(JournalSearch, WithoutDiacriticsAgreesWithThePlainWayOnLongRandomTexts)
{
    // Long enough for the widest test of many starts at once, with plain and accented forms
    // of the queries' letters, marks, other accented letters and stray bytes beyond ASCII.
    const char* const pieces[] = { "t", "T", "h", "e", "E", "z", "a", "Z", "é", "È", "ê", "ţ", "ẗ", "Ž", "ẑ",
        "à", "ħ", "\u0301", "\u0323", "\u00f8", "\xC5", "\xE1", "\xA9", " ", "\r\n", "x", "日", "1", "-" };
    // "2" is in none of the pieces, so that query must never be found. "ée" has an accent of its
    // own, which has to be ignored just like those in the text.
    const std::pair<std::string, std::u32string> queries[]
        = { { "the", U"the" }, { "The", U"The" }, { "e", U"e" }, { "za", U"za" }, { "Zanz", U"Zanz" },
              { "ée", U"ée" }, { "t1", U"t1" }, { "2", U"2" }, { "h日", U"h日" }, { "-e", U"-e" } };
    const std::size_t sizes[] = { 7, 64, 100, JournalSearch::defaultBlockSize };
    std::uint32_t random = 1789;
    const auto next = [&random](std::uint32_t below) {
        random = random * 1103515245 + 12345;
        return ((random >> 8) & 0xFFFFFF) % below;
    };
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        for (std::uint32_t count = 20 + next(200); count > 0; --count)
            text += pieces[next(std::size(pieces))];
        const auto& [query, codes] = queries[next(std::size(queries))];
        const bool matchCase = next(2) == 0;
        // The options are matchCase, wholeWords and matchDiacritics, in that order, so only the
        // first varies here.
        const JournalSearch search(query, { matchCase, false, false }, sizes[next(std::size(sizes))]);
        const MemoryBytes bytes(text);
        SCOPED_TRACE(testing::PrintToString(text) + " for " + testing::PrintToString(query)
            + (matchCase ? " with case" : ""));
        std::vector<Match> split;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const std::size_t length = plainLengthWithoutDiacritics(text, at, codes, matchCase);
            if (length != 0 && (split.empty() || split.back().end() <= at))
                split.push_back({ at, length });
        }
        ASSERT_EQ(search.matchesIn(bytes, text.size(), 0, text.size()), split);
        // The first match listed is also the lowest start that matches, since nothing comes before
        // it to overlap, so a forward search from 0 has to return it.
        ASSERT_EQ(search.findForward(bytes, text.size(), 0),
            split.empty() ? std::nullopt : std::optional(split[0]));
    }
}

// Code points as numbers, which GoogleTest can print.
std::vector<std::uint32_t> codes(const std::vector<char32_t>& points)
{
    // Each char32_t is widened to a plain number with the same value, so comparing the results is
    // the same as comparing the code points.
    return { points.begin(), points.end() };
}

// Each pair is a code point and its fold. Characters without case, such as digits and ideographs,
// fold to themselves, and so does the last code point, 0x10FFFF.
TEST(CaseFolding, FoldsEachCodePointToOneCodePoint)
{
    const std::pair<char32_t, char32_t> folds[] = {
        { U'A', U'a' },
        { U'a', U'a' },
        { U'1', U'1' },
        { U'É', U'é' },
        { U'Ω', U'ω' },
        { U'\u2126', U'ω' }, // ohm sign
        { U'ς', U'σ' },
        { U'Σ', U'σ' },
        { U'\u212A', U'k' }, // Kelvin sign
        { U'ſ', U's' },
        { U'\u1E9E', U'ß' }, // capital sharp s: simple folding keeps one character
        { U'ß', U'ß' },
        { U'\u0130', U'\u0130' }, // dotted capital I folds only with Turkish rules or in full
        { U'Ա', U'ա' },
        { U'\uAB70', U'\u13A0' }, // Cherokee folds to its upper case
        { U'\U00010400', U'\U00010428' },
        { U'日', U'日' },
        { U'\U0010FFFF', U'\U0010FFFF' },
    };
    for (const auto& [code, folded] : folds)
        EXPECT_EQ(codes({ CaseFolding::fold(code) }), codes({ folded })) << codes({ code })[0];
}

TEST(CaseFolding, VariantsAreEveryCodePointWithTheSameFold)
{
    // The expected lists are in ascending code point order, and the vectors are compared in order:
    // K is 0x4B, k is 0x6B and the Kelvin sign 0x212A. A character without other forms has itself
    // as its only variant.
    const std::pair<char32_t, std::vector<char32_t>> variants[] = {
        { U'k', { U'K', U'k', U'\u212A' } },
        { U'\u212A', { U'K', U'k', U'\u212A' } },
        { U'σ', { U'Σ', U'ς', U'σ' } },
        { U'é', { U'É', U'é' } },
        { U'1', { U'1' } },
    };
    for (const auto& [code, expected] : variants)
        EXPECT_EQ(codes(CaseFolding::variants(code)), codes(expected)) << codes({ code })[0];
    // Folding a second time must change nothing, for any code point. If a fold led to a character
    // that folds further, two letters of one group could end up with different folds and not
    // match.
    for (char32_t code = 0; code < 0x110000; ++code)
        ASSERT_EQ(codes({ CaseFolding::fold(CaseFolding::fold(code)) }), codes({ CaseFolding::fold(code) }))
            << codes({ code })[0];
}

} // namespace

// The last argument is the number of equal ranges: 50 bytes in 5 ranges are 10 bytes each. A match
// belongs to the range it starts in, and a range without one adds nothing to the result.
TEST(JournalSearch, FirstMatchPerRangeGivesOneOffsetForEachRangeThatHasAMatch)
{
    // Ranges of 10 bytes: matches at 2 and 5 (range 0), none in range 1, 25 (range 2), 38
    // running over into range 4, 41 (range 4, after the match that ran into it).
    std::string text(50, '.');
    // Each replacement is as long as what it replaces, so the text stays 50 bytes and later
    // offsets do not move. The capital A makes the search depend on ignoring case.
    for (const std::size_t at : { 2, 5, 25, 38, 41 })
        text.replace(at, 3, "Ab" + std::string(1, 'c'));
    const MemoryBytes bytes(text);
    for (const std::size_t blockSize : blockSizes) {
        SCOPED_TRACE(blockSize);
        const JournalSearch search("abc", false, blockSize);
        // The match at 5 is left out because range 0 already has the one at 2. The match at 38
        // ends at 41, exactly where the next one starts, so both count, for ranges 3 and 4.
        EXPECT_EQ(
            search.firstMatchPerRange(bytes, text.size(), 5), (std::vector<std::uint64_t> { 2, 25, 38, 41 }));
        EXPECT_EQ(search.firstMatchPerRange(bytes, text.size(), 1), (std::vector<std::uint64_t> { 2 }));
        // With the end at 30 the three ranges are still 10 bytes each, and the matches at 38 and
        // 41 lie beyond the text searched.
        EXPECT_EQ(search.firstMatchPerRange(bytes, 30, 3), (std::vector<std::uint64_t> { 2, 25 }));
        EXPECT_EQ(JournalSearch("xyz", false, blockSize).firstMatchPerRange(bytes, text.size(), 5),
            std::vector<std::uint64_t>());
    }
}
