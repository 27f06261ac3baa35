/*
 * Checks how places on screen, given as a row and a UTF-16 offset in it, relate to byte offsets in
 * the journal, and the moving, selecting and finding that build on this. Tables of cases feed the
 * parameterised suites: each case brings its own bytes, from which modelOf makes a fresh model, so
 * no case sees state left by another. Accents, emoji, broken UTF-8, mixed line breaks and lines
 * longer than maxRowBytes are the hard inputs. The model is driven directly, without a window.
 */
#include "reader/JournalViewModel.h"

#include "journal/read/ByteSource.h"
#include "journal/read/JournalLines.h"
#include "journal/search/JournalSearch.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// How GoogleTest prints a place; found by argument-dependent lookup, so it stays global.
void PrintTo(const ViewPosition& at, std::ostream* out) { *out << '{' << at.row << ", " << at.offset << '}'; }

namespace {

// Takes the bytes by value so that they can be moved on into JournalLines. No pointer to the rows
// is kept here, so the model's share is what keeps them alive.
JournalViewModel modelOf(std::string bytes)
{
    JournalViewModel model;
    model.setRows(std::make_shared<journal::JournalLines>(std::move(bytes)));
    return model;
}

using Move = std::function<ViewPosition(const JournalViewModel&, ViewPosition)>;
// Wrapped so that a table row can name the member function to test; the model is then passed as
// the first argument of the call.
const Move nextCharacter = &JournalViewModel::nextCharacter;
const Move previousCharacter = &JournalViewModel::previousCharacter;
const Move nextWord = &JournalViewModel::nextWord;
const Move previousWord = &JournalViewModel::previousWord;

// The name becomes part of the test's name, so it must be unique in the suite and free of spaces
// and punctuation. Offsets count UTF-16 units, not bytes: in accents the x is byte 3 but offset 2.
struct MoveCase {
    const char* name;
    std::string bytes;
    Move move;
    ViewPosition from;
    ViewPosition expected;
};

class Moves : public testing::TestWithParam<MoveCase> { };

// A step that has nowhere to go gives back the place it started from, as {1, 3} does at the end of
// "abc\r\ndef".
TEST_P(Moves, LandWhereQtsEditorsLand)
{
    const MoveCase& c = GetParam();
    const JournalViewModel model = modelOf(c.bytes);
    EXPECT_EQ(c.move(model, c.from), c.expected);
}

// "e" + combining acute is one character; an emoji is two UTF-16 units; a flag is two emoji.
const std::string accents = "e\xCC\x81x";
// The literal is split after \x80 because b is a hex digit and would be read as a part of the
// escape. The a is at offset 0, the emoji at 1 and 2, the b at 3.
const std::string emoji = "a\xF0\x9F\x98\x80"
                          "b";
const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA.";

// Going over a line break is one step, whatever its bytes: {0, 3} in "abc\r\ndef" leads to {1, 0}.
// A word move passes the rest of the word and the spaces after it: in "one two  three" it goes
// from 5 to 9. It stops at a row's end, and from there at the next row's start, before that row's
// indent. Mixed punctuation is one word, so in "a..., b" the move from 1 passes "...," and the
// space to reach 6.
INSTANTIATE_TEST_SUITE_P(JournalViewModel, Moves,
    testing::Values(MoveCase { "characterInARow", "abc\r\ndef", nextCharacter, { 0, 1 }, { 0, 2 } },
        MoveCase { "characterFromARowsEndToTheNextRow", "abc\r\ndef", nextCharacter, { 0, 3 }, { 1, 0 } },
        MoveCase { "characterStopsAtTheEnd", "abc\r\ndef", nextCharacter, { 1, 3 }, { 1, 3 } },
        MoveCase { "characterBackToThePreviousRowsEnd", "abc\r\ndef", previousCharacter, { 1, 0 }, { 0, 3 } },
        MoveCase { "characterBackStopsAtTheStart", "abc", previousCharacter, { 0, 0 }, { 0, 0 } },
        MoveCase { "characterOverACombiningAccent", accents, nextCharacter, { 0, 0 }, { 0, 2 } },
        MoveCase { "characterBackOverACombiningAccent", accents, previousCharacter, { 0, 2 }, { 0, 0 } },
        MoveCase { "characterOverASurrogatePair", emoji, nextCharacter, { 0, 1 }, { 0, 3 } },
        MoveCase { "characterOverAFlag", flag, nextCharacter, { 0, 0 }, { 0, 4 } },
        MoveCase { "characterOverBrokenUtf8", "a\xFF\xC3z", nextCharacter, { 0, 1 }, { 0, 2 } },
        MoveCase { "wordToTheNextWordsStart", "one two  three", nextWord, { 0, 0 }, { 0, 4 } },
        MoveCase { "wordFromInsideAWord", "one two  three", nextWord, { 0, 5 }, { 0, 9 } },
        MoveCase { "wordLastWordToTheRowsEnd", "one two", nextWord, { 0, 5 }, { 0, 7 } },
        MoveCase { "wordFromTheRowsEndToTheNextRow", "one\r\n  two", nextWord, { 0, 3 }, { 1, 0 } },
        MoveCase { "wordPunctuationIsAWordOfItsOwn", "2012-6-15(friday)", nextWord, { 0, 0 }, { 0, 4 } },
        MoveCase { "wordARunOfPunctuationIsOneStop", "a..., b", nextWord, { 0, 1 }, { 0, 6 } },
        MoveCase { "wordBackToThisWordsStart", "one two", previousWord, { 0, 6 }, { 0, 4 } },
        MoveCase { "wordBackOverSpaces", "one   two", previousWord, { 0, 6 }, { 0, 0 } },
        MoveCase {
            "wordBackFromARowsStartToThePreviousRowsEnd", "one\r\ntwo", previousWord, { 1, 0 }, { 0, 3 } },
        MoveCase { "wordOverCjk", "\xE6\x97\xA5\xE8\xAE\xB0 note", nextWord, { 0, 0 }, { 0, 3 } }),
    [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

// Text taken out must be what the journal holds: a break keeps its own bytes, while a cut, which
// is not in the journal, adds none.
TEST(JournalViewModel, SelectedTextKeepsLineBreaksAsTheyStandAndCutsOfLongLinesOut)
{
    std::string longLine(journal::JournalRows::maxRowBytes + 10, 'x');
    const JournalViewModel model = modelOf("a\r\nb\nc\rd\r\n" + longLine + "\r\nz");
    // The rows are a, b, c, d, two for the long line, and z. CRLF, a lone LF and a lone CR each
    // end a row.
    ASSERT_EQ(model.rowCount(), 7U);
    EXPECT_EQ(model.text({ 0, 0 }, { 3, 1 }), QStringLiteral("a\r\nb\nc\rd"));
    EXPECT_EQ(model.text({ 0, 1 }, { 1, 0 }), QStringLiteral("\r\n"));
    // The two rows of the long line join without a break.
    EXPECT_EQ(model.text({ 4, 0 }, { 5, 10 }), QString::fromLatin1(longLine));
    EXPECT_EQ(model.text({ 5, 10 }, { 6, 1 }), QStringLiteral("\r\nz"));
}

// The break at the very end opens one more, empty row, so selecting everything leaves the cursor
// at {2, 0} and the anchor at the start. Extending to {1, 1} keeps that anchor and gives
// "one\r\nt"; a move without extending takes the anchor along.
TEST(JournalViewModel, SelectAllCoversTheWholeTextAndMovingWithoutExtendingDropsIt)
{
    JournalViewModel model = modelOf("one\r\ntwo\r\n");
    model.selectAll();
    EXPECT_EQ(model.selectedText(), QStringLiteral("one\r\ntwo\r\n"));
    EXPECT_EQ(model.cursor(), (ViewPosition { 2, 0 }));
    model.moveCursor({ 1, 1 }, true);
    EXPECT_EQ(model.selectedText(), QStringLiteral("one\r\nt"));
    model.moveCursor({ 0, 2 }, false);
    EXPECT_FALSE(model.hasSelection());
    EXPECT_EQ(model.selectedText(), QString());
}

// The range includes from but not to: milk in "buy milk now" is {0, 4} to {0, 8}, the place of the
// space after it.
struct RangeCase {
    const char* name;
    std::string bytes;
    ViewPosition at;
    ViewPosition from;
    ViewPosition to;
};

using RangeOf = std::function<std::pair<ViewPosition, ViewPosition>(const JournalViewModel&, ViewPosition)>;
const RangeOf wordAt = &JournalViewModel::wordAt;
const RangeOf lineAt = &JournalViewModel::lineAt;

// The function under test is part of the parameter, so words and lines go through the same body.
class Ranges : public testing::TestWithParam<std::pair<RangeOf, RangeCase>> { };

// A double-click selects the word; a triple-click the whole journal line with its break.
TEST_P(Ranges, CoverTheWordOrTheLineAroundThePlace)
{
    const auto& [rangeOf, c] = GetParam();
    const auto [from, to] = rangeOf(modelOf(c.bytes), c.at);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
}

// Fills row 0 and leaves 5 bytes for row 1, which puts "next" on row 2.
const std::string cutLine = std::string(journal::JournalRows::maxRowBytes + 5, 'y') + "\r\nnext";

// A place at a row's end, with nothing after it, belongs to the word before: {0, 8} in "buy milk"
// gives {0, 4} to {0, 8}. A line runs up to the start of the next one and so takes its break
// along; the last line stops at its own end. In cutLine the place {1, 2} must reach back over the
// cut to {0, 0}.
INSTANTIATE_TEST_SUITE_P(JournalViewModel, Ranges,
    testing::Values(
        std::pair { wordAt, RangeCase { "wordInside", "buy milk now", { 0, 5 }, { 0, 4 }, { 0, 8 } } },
        std::pair { wordAt, RangeCase { "wordAtItsStart", "buy milk now", { 0, 4 }, { 0, 4 }, { 0, 8 } } },
        std::pair { wordAt, RangeCase { "wordPunctuationRun", "a(--)b", { 0, 2 }, { 0, 1 }, { 0, 5 } } },
        std::pair { wordAt, RangeCase { "wordAtTheRowsEnd", "buy milk", { 0, 8 }, { 0, 4 }, { 0, 8 } } },
        std::pair {
            lineAt, RangeCase { "lineInTheMiddle", "one\r\ntwo\r\nthree", { 1, 1 }, { 1, 0 }, { 2, 0 } } },
        std::pair { lineAt, RangeCase { "lineLastHasNoBreak", "one\r\ntwo", { 1, 1 }, { 1, 0 }, { 1, 3 } } },
        std::pair {
            lineAt, RangeCase { "lineCutIntoRowsIsOneLine", cutLine, { 1, 2 }, { 0, 0 }, { 2, 0 } } }),
    [](const testing::TestParamInfo<std::pair<RangeOf, RangeCase>>& info) { return info.param.second.name; });

// Both numbers count from the start of row 0: shown in UTF-16 units, bytes in bytes.
struct OffsetCase {
    const char* name;
    std::string row;
    int shown;
    std::size_t bytes;
};

class Offsets : public testing::TestWithParam<OffsetCase> { };

TEST_P(Offsets, MapShownPlacesToBytesAndBack)
{
    const OffsetCase& c = GetParam();
    const JournalViewModel model = modelOf(c.row);
    EXPECT_EQ(model.byteOffset({ 0, c.shown }), c.bytes);
    EXPECT_EQ(model.shownOffset(0, c.bytes), c.shown);
}

// A sequence cut short is shown as one unit: \xE6\x97 takes two bytes but one place, so the x
// after it is at offset 1 and byte 2. The string with the zero byte is given its length, since
// made from the bare literal it would end at the zero and be empty.
INSTANTIATE_TEST_SUITE_P(JournalViewModel, Offsets,
    testing::Values(OffsetCase { "ascii", "abc", 2, 2 },
        OffsetCase { "afterAnAccent", "\xC3\xA9t\xC3\xA9", 2, 3 },
        OffsetCase { "afterCjk", "\xE6\x97\xA5x", 1, 3 }, OffsetCase { "afterAnEmoji", emoji, 3, 5 },
        OffsetCase { "afterABrokenSequence", "\xE6\x97x", 1, 2 },
        OffsetCase { "afterAStrayByte", "\xFFx", 1, 1 },
        OffsetCase { "afterAZeroByte", std::string("\0z", 2), 1, 1 }, OffsetCase { "atTheEnd", "ab", 2, 2 }),
    [](const testing::TestParamInfo<OffsetCase>& info) { return info.param.name; });

// Offsets here count through the whole journal, breaks included, where OffsetCase counts within
// one row.
struct ByteCase {
    const char* name;
    std::string bytes;
    std::uint64_t offset;
    ViewPosition shown;
    // Where the place shown is in the journal again: a byte of a line break is shown at the
    // row's end, which maps back to the break's first byte.
    std::uint64_t back;
};

class JournalBytes : public testing::TestWithParam<ByteCase> { };

TEST_P(JournalBytes, MapToPlacesShownAndBack)
{
    const ByteCase& c = GetParam();
    const JournalViewModel model = modelOf(c.bytes);
    EXPECT_EQ(model.positionOfByte(c.offset), c.shown);
    EXPECT_EQ(model.journalOffset(c.shown), c.back);
}

const std::string cutAfterAccents
    = std::string(journal::JournalRows::maxRowBytes - 1, 'x') + "\xC3\xA9\xC3\xA9z";

// In "ab\r\ncd" the break is bytes 2 and 3 and the c is byte 4, so byte 5 is {1, 1}. Byte 3 is the
// one case that does not map back to itself. A byte at a cut is placed at the second row's start,
// not at the first row's end; in cutAfterAccents one two-byte "é" further, at maxRowBytes + 1, the
// place is {1, 1}.
INSTANTIATE_TEST_SUITE_P(JournalViewModel, JournalBytes,
    testing::Values(ByteCase { "start", "ab\r\ncd", 0, { 0, 0 }, 0 },
        ByteCase { "inTheFirstRow", "ab\r\ncd", 1, { 0, 1 }, 1 },
        ByteCase { "crOfACrLfIsTheRowsEnd", "ab\r\ncd", 2, { 0, 2 }, 2 },
        ByteCase { "lfOfACrLfIsTheRowsEndToo", "ab\r\ncd", 3, { 0, 2 }, 2 },
        ByteCase { "nextRowAfterACrLf", "ab\r\ncd", 5, { 1, 1 }, 5 },
        ByteCase { "afterALoneLf", "ab\ncd", 4, { 1, 1 }, 4 },
        ByteCase { "afterALoneCr", "ab\rcd", 3, { 1, 0 }, 3 },
        ByteCase { "theEnd", "ab\r\ncd", 6, { 1, 2 }, 6 },
        ByteCase { "afterAccentsAndGreek", "\xC3\xA9\xCE\xA9x", 4, { 0, 2 }, 4 },
        ByteCase { "afterCjk", "\xE6\x97\xA5\xE8\xAE\xB0x", 6, { 0, 2 }, 6 },
        ByteCase { "afterAnEmojiOfTwoUnits", emoji, 5, { 0, 3 }, 5 },
        ByteCase { "afterBrokenUtf8", "\xFF\xE6\x97x", 3, { 0, 2 }, 3 },
        // The line is cut before the first "é", which would not fit in the first row.
        ByteCase { "atTheCutOfALongLine", cutAfterAccents, journal::JournalRows::maxRowBytes - 1, { 1, 0 },
            journal::JournalRows::maxRowBytes - 1 },
        ByteCase { "inTheSecondRowOfACutLine", cutAfterAccents, journal::JournalRows::maxRowBytes + 1,
            { 1, 1 }, journal::JournalRows::maxRowBytes + 1 }),
    [](const testing::TestParamInfo<ByteCase>& info) { return info.param.name; });

// What find selects: a match of the journal's bytes, as the places the view selects, found
// from a place shown as the find bar searches.
struct FindCase {
    const char* name;
    std::string bytes;
    std::string query;
    bool matchCase;
    ViewPosition from;
    journal::JournalSearch::Direction direction;
    // No match: both at {0, 0}.
    ViewPosition start;
    // The place just after the match, so that it can end a selection.
    ViewPosition end;
    bool wrapped;
};

class Finds : public testing::TestWithParam<FindCase> { };

// Goes the way round from place to place: the place shown becomes a byte offset, the search works
// on bytes, and both ends of the match are turned into places again.
TEST_P(Finds, SelectTheMatchWhereItIsShown)
{
    const FindCase& c = GetParam();
    const JournalViewModel model = modelOf(c.bytes);
    const journal::MemoryBytes source(c.bytes);
    // The journal ends at its first Ctrl+Z. Without one, find gives npos, the largest value, and
    // the size is the smaller of the two.
    const std::uint64_t end = std::min(c.bytes.find('\x1a'), c.bytes.size());
    const journal::JournalSearch search(c.query, c.matchCase, 7);
    const auto found = search.findWrapping(source, end, model.journalOffset(c.from), c.direction);
    ViewPosition start;
    ViewPosition stop;
    bool wrapped = false;
    if (found) {
        start = model.positionOfByte(found->match.offset);
        stop = model.positionOfByte(found->match.end());
        wrapped = found->wrapped;
    }
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(stop, c.end);
    EXPECT_EQ(wrapped, c.wrapped);
}

constexpr auto forward = journal::JournalSearch::Direction::Forward;
constexpr auto backward = journal::JournalSearch::Direction::Backward;
// The m and i fill the first row, l and k start the second. The 16382 expected below is
// maxRowBytes - 2 written out, so the two must change together.
const std::string longWithWord = std::string(journal::JournalRows::maxRowBytes - 2, 'x') + "milk\r\nmilk";

// With matchCase off "ω" finds "Ω"; with it on the query "CAFÉ" passes over "café". No match spans
// a line break, even if the query holds one, but a match may span the cut of a long line. Broken
// bytes do not match even the same bytes. Backward from {0, 11} in "milk bread milk" finds the
// first milk, not the one that starts there.
INSTANTIATE_TEST_SUITE_P(JournalViewModel, Finds,
    testing::Values(
        FindCase { "ascii", "buy milk\r\nMILK", "milk", false, { 0, 0 }, forward, { 0, 4 }, { 0, 8 }, false },
        FindCase { "asciiFromTheCursor", "buy milk\r\nMILK", "milk", false, { 0, 5 }, forward, { 1, 0 },
            { 1, 4 }, false },
        FindCase { "matchCase", "MILK milk", "milk", true, { 0, 0 }, forward, { 0, 5 }, { 0, 9 }, false },
        FindCase { "accents", "caf\xC3\xA9 CAF\xC3\x89", "CAF\xC3\x89", true, { 0, 0 }, forward, { 0, 5 },
            { 0, 9 }, false },
        FindCase { "accentsIgnoringCase", "x caf\xC3\x89", "caf\xC3\xA9", false, { 0, 0 }, forward, { 0, 2 },
            { 0, 6 }, false },
        FindCase { "greek", "\xCE\xB1 \xCE\xA9\xCE\xBC", "\xCF\x89\xCE\xBC", false, { 0, 0 }, forward,
            { 0, 2 }, { 0, 4 }, false },
        FindCase { "cjk", "\xE6\x97\xA5\xE8\xAE\xB0 \xE8\xAE\xB0", "\xE8\xAE\xB0", false, { 0, 2 }, forward,
            { 0, 3 }, { 0, 4 }, false },
        FindCase { "emojiIsTwoUnits",
            "a\xF0\x9F\x98\x80"
            "b",
            "\xF0\x9F\x98\x80"
            "b",
            false, { 0, 0 }, forward, { 0, 1 }, { 0, 4 }, false },
        FindCase { "brokenUtf8AroundAMatch",
            "\xFF"
            "milk\xE6\x97",
            "milk", false, { 0, 0 }, forward, { 0, 1 }, { 0, 5 }, false },
        FindCase { "brokenUtf8NeverMatches",
            "a\xFF"
            "b",
            "a\xFF"
            "b",
            true, { 0, 0 }, forward, {}, {}, false },
        FindCase { "noMatchAcrossACrLf", "ab\r\ncd", "b\r\nc", false, { 0, 0 }, forward, {}, {}, false },
        FindCase {
            "noMatchAcrossTheRowsOfTwoLines", "ab\r\ncd", "bc", false, { 0, 0 }, forward, {}, {}, false },
        FindCase { "acrossTheCutOfALongLine", longWithWord, "milk", false, { 0, 0 }, forward, { 0, 16382 },
            { 1, 2 }, false },
        FindCase { "nothingAfterTheCtrlZ", "ab\x1a milk", "milk", false, { 0, 0 }, forward, {}, {}, false },
        FindCase { "emptyQuery", "milk", "", false, { 0, 0 }, forward, {}, {}, false },
        FindCase { "noMatch", "buy bread", "milk", false, { 0, 0 }, forward, {}, {}, false },
        FindCase {
            "wrapsPastTheEnd", "milk\r\nbread", "milk", false, { 1, 2 }, forward, { 0, 0 }, { 0, 4 }, true },
        FindCase {
            "backward", "milk bread milk", "milk", false, { 0, 11 }, backward, { 0, 0 }, { 0, 4 }, false },
        FindCase { "wrapsPastTheStart", "bread\r\nmilk", "milk", false, { 0, 2 }, backward, { 1, 0 },
            { 1, 4 }, true }),
    [](const testing::TestParamInfo<FindCase>& info) { return info.param.name; });

} // namespace
