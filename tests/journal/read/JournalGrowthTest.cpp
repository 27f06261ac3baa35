/*
 * Follows a journal file that other writers append to. Followed joins a FileBytes with the
 * JournalIndex that reads it; after each append, grew lets the index see the file up to its last
 * whole line, and loading goes on from there. The final rows and entries are compared with a fresh
 * JournalLines of the expected text, both for an index already complete and for one still loading.
 * A last test replaces and removes the file under an open descriptor.
 */
#include "journal/base/SystemCalls.h"
#include "journal/read/EntryStamp.h"
#include "journal/read/FileBytes.h"
#include "journal/read/JournalEntries.h"
#include "journal/read/JournalIndex.h"
#include "journal/read/JournalLines.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

using journal::FileBytes;
using journal::JournalIndex;

namespace {

void append(const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before grew asks for its size.
    std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << bytes;
}

// A journal file viewed as the view reads it, following what is appended as the view does.
struct Followed {
    explicit Followed(const std::string& text)
    {
        writeFileBytes("MyNotes.txt", text);
        auto source = std::make_unique<FileBytes>(
            journal::sys::open("MyNotes.txt", O_RDONLY | O_CLOEXEC), static_cast<std::uint64_t>(text.size()));
        // Taken before source is moved into the index. The index owns the object from then on, so
        // this pointer is good only as long as the index lives.
        bytes = source.get();
        index = std::make_unique<JournalIndex>(std::move(source));
    }
    void loadAll()
    {
        while (!index->loadSome(997)) { }
    }
    // What the view does when the file has changed: up to the last whole line appended.
    void grew()
    {
        // Looks only at what lies between the length already shown and the present size. If
        // "2019-3-15(fri" was appended, there is no line end in it, the old length comes back and
        // nothing changes.
        const std::uint64_t end = bytes->lastLineEnd(bytes->length(), bytes->fileSize());
        if (end == bytes->length())
            return;
        // The length has to grow first, so that there is something to read when the index resumes.
        // An index that is not complete needs no call, as its next slices run on into the new
        // bytes.
        bytes->extendTo(end);
        if (index->complete())
            index->resumeAfterGrowth();
    }
    FileBytes* bytes;
    std::unique_ptr<JournalIndex> index;
};

// The index holds the rows of the text, up to its first Ctrl-Z, and answers for its entries
// as a plain scan of them does.
void expectRowsOf(const JournalIndex& index, const std::string& text)
{
    // Built from the whole text at once, so it knows nothing of how the bytes arrived.
    const journal::JournalLines lines(text.substr(0, text.find('\x1a')));
    ASSERT_TRUE(index.complete());
    ASSERT_EQ(index.rowCount(), lines.rowCount());
    std::optional<std::size_t> last;
    for (std::size_t row = 0; row < lines.rowCount(); ++row) {
        ASSERT_EQ(index.row(row), lines.rowView(row)) << "row " << row;
        ASSERT_EQ(index.lineBreak(row), lines.lineBreak(row)) << "row " << row;
        ASSERT_EQ(index.rowStart(row), lines.rowStart(row)) << "row " << row;
        const bool startsLine = row == 0 || !lines.lineBreak(row - 1).empty();
        const auto stamp = startsLine ? journal::entryStamp(lines.rowView(row)) : std::nullopt;
        if (!stamp)
            continue;
        last = row;
        // The first entry on or after a stamp is the first entry stamped so or later.
        std::optional<std::size_t> first;
        // Searches from row 0 again for each stamped row and stops at that row at the latest,
        // where the stamp equals itself; first therefore has a value when it is used below. After
        // a, b and the earlier c, the answer for c is row 0, since a is already later than c.
        for (std::size_t at = 0; at <= row && !first; ++at) {
            const bool starts = at == 0 || !lines.lineBreak(at - 1).empty();
            const auto other = starts ? journal::entryStamp(lines.rowView(at)) : std::nullopt;
            if (other && *other >= *stamp)
                first = at;
        }
        ASSERT_EQ(journal::JournalEntries(index).firstOnOrAfter(*stamp),
            (journal::JournalEntries::Answer { journal::JournalEntries::Answer::Kind::found, *first }))
            << "row " << row;
    }
    // Compares two optionals: a text without entries must give no last entry either.
    EXPECT_EQ(journal::JournalEntries(index).lastEntry(), last);
}

std::string entries(int first, int count)
{
    std::string text;
    // The day comes round every 28 entries, so entry 27 is on 28 March and entry 28 on the first:
    // these stamps are out of order. Numbering goes on from first, which makes entries(0, 700)
    // followed by entries(700, 3) the same text as entries(0, 703).
    for (int i = first; i < first + count; ++i)
        text += "2019-3-" + std::to_string(1 + i % 28) + "(friday)9:" + std::to_string(i % 60) + "  entry "
            + std::to_string(i) + "\r\n";
    return text;
}

struct Case {
    const char* name;
    std::string text;
    // Each string is a write of its own, followed by a call of grew, so the places where a line is
    // split between strings matter.
    std::vector<std::string> appends;
    std::string shown; // what the index shows in the end
};

class JournalGrowthTest : public testing::TestWithParam<Case> { };

// The index is complete before each append, so each growth has to resume a finished index.
TEST_P(JournalGrowthTest, aLoadedJournalGrowsByWholeLines)
{
    const ScratchDirectory scratch;
    Followed followed(GetParam().text);
    followed.loadAll();
    for (const std::string& bytes : GetParam().appends) {
        append(bytes);
        followed.grew();
        followed.loadAll();
    }
    expectRowsOf(*followed.index, GetParam().shown);
}

TEST_P(JournalGrowthTest, aJournalStillLoadingGrowsToo)
{
    const ScratchDirectory scratch;
    Followed followed(GetParam().text);
    // Seven bytes end inside the date of a first entry. With only five more after each append,
    // longer texts are still being read while the file grows.
    followed.index->loadSome(7);
    for (const std::string& bytes : GetParam().appends) {
        append(bytes);
        followed.grew();
        followed.index->loadSome(5);
    }
    followed.loadAll();
    expectRowsOf(*followed.index, GetParam().shown);
}

const std::string a = "2019-3-14(thursday)9:0  a\r\n";
const std::string b = "2019-3-15(friday)8:0  b\r\n";
// Dated before both a and b, so that appending it breaks the order of the stamps.
const std::string c = "2019-3-13(wednesday)8:0  c, earlier\r\n";

// Text present at opening is shown even without a line break, while appended text waits for one. A
// CR at the very end may be half of a CR LF, so "x\r" followed by "\n" must end as one break and
// not as two. After a Ctrl-Z the expected text stays as it was, however much is appended.
INSTANTIATE_TEST_SUITE_P(Appends, JournalGrowthTest,
    testing::Values(Case { "an entry", a, { b }, a + b }, Case { "to an empty journal", "", { a, b }, a + b },
        Case { "an entry out of order", a + b, { c }, a + b + c },
        Case {
            "a partly written entry shows once whole", a, { "2019-3-15(fri", "day)8:0  b", "\r\n" }, a + b },
        Case { "only up to the last whole line", a, { b + "2019-3-16(sat" }, a + b },
        Case { "a journal that ended without a line break", a + "no break", { " yet\r\n" + b },
            a + "no break yet\r\n" + b },
        Case { "a CR at the end waits for its LF", a + "x\r", { "\n" + b }, a + "x\r\n" + b },
        Case { "lone LF and CR line ends", a, { "b\n", "c\rd\r", "e\n" }, a + "b\nc\rd\re\n" },
        Case { "nothing shows after a Ctrl-Z", a + "\x1a", { b }, a },
        Case { "many blocks of entries", entries(0, 700), { entries(700, 3), entries(703, 300) },
            entries(0, 1003) },
        Case { "a long line cut into rows", a + std::string(40000, 'x'), { "\r\n" + b },
            a + std::string(40000, 'x') + "\r\n" + b }),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(FileBytesGrowth, tellsWhetherThePathStillNamesTheFile)
{
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", a);
    const FileBytes bytes(journal::sys::open("MyNotes.txt", O_RDONLY | O_CLOEXEC), a.size());
    EXPECT_TRUE(bytes.isFileAt("MyNotes.txt"));
    EXPECT_EQ(bytes.fileSize(), a.size());
    writeFileBytes("replacement", b);
    // rename puts another file under the name, while the descriptor still refers to the first one.
    // The path must then no longer count as the open file, though a file exists there.
    ASSERT_EQ(std::rename("replacement", "MyNotes.txt"), 0);
    EXPECT_FALSE(bytes.isFileAt("MyNotes.txt"));
    ASSERT_EQ(std::remove("MyNotes.txt"), 0);
    // With nothing at the path, the answer must be a plain no as well.
    EXPECT_FALSE(bytes.isFileAt("MyNotes.txt"));
    // The open file is still the one read.
    std::string read(a.size(), '\0');
    // A file without a name keeps its bytes for as long as a descriptor is open on it, so the
    // first content can still be read in full.
    EXPECT_EQ(bytes.readAt(0, read.data(), read.size()), a.size());
    EXPECT_EQ(read, a);
}

} // namespace
