/*
 * Checks how JournalLines cuts a whole text into rows. A row ends at CR LF, at a lone CR or LF,
 * or, in a long line, at the row limit; in the last case its break is empty. A text that ends with
 * a break has one more, empty row, and an empty text has one row. The tests compare rows and
 * breaks one by one and also join them again, which shows that no byte is lost or doubled.
 */
#include "journal/read/JournalLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using journal::JournalLines;

namespace {

struct Row {
    std::string content;
    std::string lineBreak;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rowsOf(const std::string& text)
{
    // lines goes away when the function returns, so the rows are copied into strings of their own.
    const JournalLines lines(text);
    std::vector<Row> rows;
    for (std::size_t i = 0; i < lines.rowCount(); ++i)
        rows.push_back({ std::string(lines.row(i)), std::string(lines.lineBreak(i)) });
    return rows;
}

// GoogleTest finds this by its name and the type of its argument, so it must stay in the namespace
// of Row. It prints the breaks as escapes; otherwise a failure would show them as real line ends.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << testing::PrintToString(row.content + "|" + row.lineBreak);
}

TEST(JournalLines, EveryKindOfLineBreakEndsARowAndIsKeptAsItStands)
{
    // A CR takes the LF right after it, and nothing else. "\n\r\n\r" is thus LF, CR LF, CR, and
    // the empty row after them. The text with a zero byte gives its length so that it does not end
    // there.
    const std::vector<std::pair<std::string, std::vector<Row>>> cases = {
        { "", { { "", "" } } },
        { "one", { { "one", "" } } },
        { "a\r\nb\r\n", { { "a", "\r\n" }, { "b", "\r\n" }, { "", "" } } },
        { "a\nb", { { "a", "\n" }, { "b", "" } } },
        { "a\rb\r", { { "a", "\r" }, { "b", "\r" }, { "", "" } } },
        { "a\r\r\nb", { { "a", "\r" }, { "", "\r\n" }, { "b", "" } } },
        { "\n\r\n\r", { { "", "\n" }, { "", "\r\n" }, { "", "\r" }, { "", "" } } },
        { "a\n\rb", { { "a", "\n" }, { "", "\r" }, { "b", "" } } },
        { std::string("x\0y\r\n", 5), { { std::string("x\0y", 3), "\r\n" }, { "", "" } } },
    };
    for (const auto& [text, rows] : cases)
        EXPECT_EQ(rowsOf(text), rows) << testing::PrintToString(text);
}

TEST(JournalLines, RowsAndBreaksPutTogetherGiveBackTheText)
{
    const std::string text = "2012-6-15(friday)9:5  a\r\nb\r\n\r\nlone\rend\nlast";
    const JournalLines lines(text);
    std::string joined;
    for (std::size_t i = 0; i < lines.rowCount(); ++i)
        joined.append(lines.row(i)).append(lines.lineBreak(i));
    EXPECT_EQ(joined, text);
}

TEST(JournalLines, ALongLineIsCutIntoRowsAtCharacterBoundariesWithoutABreak)
{
    // "é" is two bytes: an odd row size would split one unless cuts respect boundaries.
    std::string line;
    while (line.size() < 3 * JournalLines::maxRowBytes + 5)
        line += "x\xC3\xA9";
    const JournalLines lines(line + "\r\nnext");
    // Each of the three cuts may move back by one byte to keep an "é" whole, so 5 to 10 bytes are
    // left for the fourth row. "next" is the fifth.
    ASSERT_EQ(lines.rowCount(), 5U);
    std::string joined;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LE(lines.row(i).size(), JournalLines::maxRowBytes);
        // A byte whose top two bits are 10 continues a character, so a row beginning with one
        // would have been cut inside it.
        EXPECT_NE(static_cast<unsigned char>(lines.row(i).front()) & 0xC0, 0x80) << i;
        EXPECT_EQ(lines.lineBreak(i), i == 3 ? "\r\n" : "");
        joined += lines.row(i);
    }
    EXPECT_EQ(joined, line);
    EXPECT_EQ(lines.row(4), "next");
}

TEST(JournalLines, ARunOfStrayContinuationBytesIsStillCut)
{
    const std::string junk(2 * JournalLines::maxRowBytes, '\x80');
    const JournalLines lines(junk);
    // There is no character start to move a cut back to, so the cut falls at the limit itself. No
    // empty row follows, as the text does not end with a break.
    ASSERT_EQ(lines.rowCount(), 2U);
    EXPECT_EQ(lines.row(0).size(), JournalLines::maxRowBytes);
}

} // namespace
