/*
 * Checks how JournalViewModel moves through a journal, selects in it and maps places to bytes.
 * Most of it is table-driven: a case holds raw journal bytes, modelOf() turns them into a model,
 * and the test compares the ViewPosition or offset that comes back. Places are a row and an offset
 * in UTF-16 units, both counted from zero, while the bytes are UTF-8, so the two counts differ
 * after a character that is not ASCII.
 */
#include "toolkit/JournalViewModel.h"

#include "journal/JournalLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// How GoogleTest prints a place; found by argument-dependent lookup, so it stays global.
void PrintTo(const ViewPosition& at, std::ostream* out) { *out << '{' << at.row << ", " << at.offset << '}'; }

namespace {

// The bytes decide the row numbers of a case: "abc\r\ndef" gives row 0 with "abc" and row 1 with
// "def".
JournalViewModel modelOf(std::string bytes)
{
    JournalViewModel model;
    model.setRows(std::make_shared<journal::JournalLines>(std::move(bytes)));
    return model;
}

using Move = std::function<ViewPosition(const JournalViewModel&, ViewPosition)>;
// Member functions wrapped so that a case can carry its move as data; std::function passes the
// model on as the object to call it on.
const Move nextCharacter = &JournalViewModel::nextCharacter;
const Move previousCharacter = &JournalViewModel::previousCharacter;
const Move nextWord = &JournalViewModel::nextWord;
const Move previousWord = &JournalViewModel::previousWord;

// The name becomes part of the GoogleTest name, so it must be unique within its table and hold
// nothing but letters, digits and underscores.
struct MoveCase {
    const char* name;
    std::string bytes;
    Move move;
    ViewPosition from;
    ViewPosition expected;
};

class Moves : public testing::TestWithParam<MoveCase> { };

TEST_P(Moves, LandWhereQtsEditorsLand)
{
    const MoveCase& c = GetParam();
    const JournalViewModel model = modelOf(c.bytes);
    EXPECT_EQ(c.move(model, c.from), c.expected);
}

// "e" + combining acute is one character; an emoji is two UTF-16 units; a flag is two emoji.
const std::string accents = "e\xCC\x81x";
// The literal is split because a hex escape takes as many hex digits as follow, and "b" is one.
// The pair fills offsets 1 and 2, which puts "b" at 3.
const std::string emoji = "a\xF0\x9F\x98\x80"
                          "b";
// Eight bytes, but four UTF-16 units, so the dot is at offset 4.
const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA.";

// A word move forward also passes the blanks after the word: in "one two  three" it goes from 5,
// inside "two", to 9. It does not pass a row's end in the same step: from { 0, 3 } it stops at {
// 1, 0 }, before the next row's leading blanks. Backwards it passes the blanks first, then the
// word, so "one   two" goes from 6 to 0. In the broken UTF-8 the stray byte counts as one
// character, from 1 to 2.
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

TEST(JournalViewModel, SelectedTextKeepsLineBreaksAsTheyStandAndCutsOfLongLinesOut)
{
    // Ten bytes too long for one row, so the line takes rows 4 and 5, the latter with ten
    // characters, and "z" is row 6.
    std::string longLine(journal::JournalRows::maxRowBytes + 10, 'x');
    const JournalViewModel model = modelOf("a\r\nb\nc\rd\r\n" + longLine + "\r\nz");
    // CR LF, a lone LF and a lone CR each end a row: "a", "b", "c" and "d" are rows 0 to 3.
    ASSERT_EQ(model.rowCount(), 7U);
    EXPECT_EQ(model.text({ 0, 0 }, { 3, 1 }), QStringLiteral("a\r\nb\nc\rd"));
    // From the end of one row to the start of the next, the selection is just the break.
    EXPECT_EQ(model.text({ 0, 1 }, { 1, 0 }), QStringLiteral("\r\n"));
    // The two rows of the long line join without a break.
    EXPECT_EQ(model.text({ 4, 0 }, { 5, 10 }), QString::fromLatin1(longLine));
    // The break belongs after the long line's last piece, not after its first.
    EXPECT_EQ(model.text({ 5, 10 }, { 6, 1 }), QStringLiteral("\r\nz"));
}

TEST(JournalViewModel, SelectAllCoversTheWholeTextAndMovingWithoutExtendingDropsIt)
{
    // The break at the end opens an empty row 2, where the cursor lands after selectAll().
    JournalViewModel model = modelOf("one\r\ntwo\r\n");
    model.selectAll();
    EXPECT_EQ(model.selectedText(), QStringLiteral("one\r\ntwo\r\n"));
    EXPECT_EQ(model.cursor(), (ViewPosition { 2, 0 }));
    // Extending keeps the anchor that selectAll() left at the start, so the selection shrinks to
    // what lies before the cursor.
    model.moveCursor({ 1, 1 }, true);
    EXPECT_EQ(model.selectedText(), QStringLiteral("one\r\nt"));
    model.moveCursor({ 0, 2 }, false);
    EXPECT_FALSE(model.hasSelection());
    EXPECT_EQ(model.selectedText(), QString());
}

// The clicked place and the range expected around it; "to" is just past the last character, so
// "milk" in "buy milk now" is 4 to 8.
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

// The parameter pairs the function with its case, so that one test body serves both words and
// lines.
class Ranges : public testing::TestWithParam<std::pair<RangeOf, RangeCase>> { };

// A double-click selects the word; a triple-click the whole journal line with its break.
TEST_P(Ranges, CoverTheWordOrTheLineAroundThePlace)
{
    const auto& [rangeOf, c] = GetParam();
    // The positions are returned by value, so they outlast the temporary model.
    const auto [from, to] = rangeOf(modelOf(c.bytes), c.at);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
}

// Fills row 0, leaves five characters in row 1 and puts "next" in row 2.
const std::string cutLine = std::string(journal::JournalRows::maxRowBytes + 5, 'y') + "\r\nnext";

// A place at a row's end still belongs to the word before it: 8 in "buy milk" gives 4 to 8. A
// line's range ends at the start of the next row, which takes its break in; the last line has none
// and ends at its own end. A click in row 1 of the cut line reaches back to row 0.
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

// The same place counted two ways: in UTF-16 units as shown, and in bytes of the row.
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

// The emoji row gives 3 shown for 1 + 4 = 5 bytes. A sequence broken off after two bytes shows as
// one character, so "x" is at shown 1, byte 2. The row with a zero byte needs its length spelled
// out, since a string made from the bare literal would end before the zero.
INSTANTIATE_TEST_SUITE_P(JournalViewModel, Offsets,
    testing::Values(OffsetCase { "ascii", "abc", 2, 2 },
        OffsetCase { "afterAnAccent", "\xC3\xA9t\xC3\xA9", 2, 3 },
        OffsetCase { "afterCjk", "\xE6\x97\xA5x", 1, 3 }, OffsetCase { "afterAnEmoji", emoji, 3, 5 },
        OffsetCase { "afterABrokenSequence", "\xE6\x97x", 1, 2 },
        OffsetCase { "afterAStrayByte", "\xFFx", 1, 1 },
        OffsetCase { "afterAZeroByte", std::string("\0z", 2), 1, 1 }, OffsetCase { "atTheEnd", "ab", 2, 2 }),
    [](const testing::TestParamInfo<OffsetCase>& info) { return info.param.name; });

} // namespace
