/*
 * Checks that an index loaded piece by piece gives the same rows, line breaks and row starts as
 * cutting the whole text at once. Reference hands a text to JournalLines in one piece;
 * expectLoadAsReference feeds the same text to a JournalIndex slice by slice, compares rows as
 * they are counted, and reads them all again once the load is complete. Further tests cover lookup
 * by offset, the memory held, and loads limited by time. The last group loads a real file while it
 * is cut, replaced or rewritten; where old bytes may be gone, it asks only that each byte shown
 * stood at that offset in a known version.
 */
#include "journal/read/JournalIndex.h"
#include "journal/base/SystemCalls.h"
#include "journal/read/FileBytes.h"
#include "journal/read/JournalLines.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using journal::JournalIndex;
using journal::JournalLines;

namespace {

// As a slice size this asks for everything that is left, so one call reads the whole text.
constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
constexpr std::size_t rowLimit = JournalIndex::maxRowBytes;

// The index comes back with nothing loaded: rowCount() is 0 until the caller runs loadSome or
// loadFor.
std::unique_ptr<JournalIndex> indexOf(const std::string& text)
{
    return std::make_unique<JournalIndex>(std::make_unique<journal::MemoryBytes>(text));
}

// The rows of the whole text read at once: the text up to its first Ctrl-Z.
struct Reference {
    // When the text has no Ctrl-Z, find gives npos and substr keeps all of it.
    explicit Reference(const std::string& text)
        : lines(text.substr(0, text.find('\x1a')))
    {
        std::uint64_t start = 0;
        // Each start is the sum of the rows and breaks before it. For "ab\r\ncd" the rows are "ab"
        // and "cd", and starts becomes 0, 4, 6, the 6 being the end of the text.
        for (std::size_t i = 0; i < lines.rowCount(); ++i) {
            starts.push_back(start);
            start += lines.rowView(i).size() + lines.lineBreak(i).size();
        }
        starts.push_back(start);
    }
    JournalLines lines;
    // Holds one element more than there are rows, so starts[i + 1] is valid for the last row too.
    std::vector<std::uint64_t> starts; // and the text's end
};

// Rows [from, to) of the index are those of the whole text, with their breaks and starts.
void expectRowsAsReference(
    const JournalIndex& index, const Reference& reference, std::size_t from, std::size_t to)
{
    // A failed ASSERT leaves this function only. A caller that must stop as well has to ask
    // HasFatalFailure.
    for (std::size_t i = from; i < to; ++i) {
        ASSERT_EQ(index.row(i), reference.lines.rowView(i)) << "row " << i;
        ASSERT_EQ(index.lineBreak(i), reference.lines.lineBreak(i)) << "row " << i;
        ASSERT_EQ(index.rowStart(i), reference.starts[i]) << "row " << i;
    }
}

// Loads the text in slices of the given sizes (the last one repeated until it is all
// loaded), checking after each slice that the rows counted so far are final.
void expectLoadAsReference(const std::string& text, const std::vector<std::size_t>& slices)
{
    // The list of slices must not be empty, as slices.size() - 1 would wrap around. The first
    // slice may be 0 bytes, which tries a call that has nothing to read.
    const Reference reference(text);
    const auto index = indexOf(text);
    std::size_t counted = 0;
    std::size_t step = 0;
    for (; !index->complete(); ++step) {
        // Keeps a stuck load from hanging the test. Even one byte a call stays within the bound,
        // and the spare calls leave room for a first slice of 0 bytes and for the call that finds
        // the end.
        ASSERT_LE(step, text.size() + 2) << "the load does not end";
        index->loadSome(slices[std::min(step, slices.size() - 1)]);
        // Rows may be added by a slice but not taken back, and there may not be more of them than
        // the whole text has.
        ASSERT_GE(index->rowCount(), counted);
        ASSERT_LE(index->rowCount(), reference.lines.rowCount());
        // Compares just the rows this slice added, so that thousands of small slices do not check
        // the early rows again each time.
        expectRowsAsReference(*index, reference, counted, index->rowCount());
        counted = index->rowCount();
    }
    ASSERT_EQ(index->rowCount(), reference.lines.rowCount());
    EXPECT_EQ(index->textEnd(), reference.lines.text().size());
    // The start of the row after the last one is the end of the text, which gives every row an end
    // to measure against.
    EXPECT_EQ(index->rowStart(index->rowCount()), reference.lines.text().size());
    // Every row again, now read back from blocks rather than as the load settled them.
    expectRowsAsReference(*index, reference, 0, index->rowCount());
    // Going from the last row to the first asks for the rows in the opposite order to the load.
    // The test i-- > 0 stops after row 0 without the unsigned index wrapping.
    for (std::size_t i = index->rowCount(); i-- > 0;)
        ASSERT_EQ(index->row(i), reference.lines.rowView(i)) << "row " << i << " backwards";
}

std::string longLine(std::size_t bytes)
{
    // "é" is two bytes, "€" three: a cut at a fixed size would split them.
    std::string line;
    // Every piece added is three bytes, either "€" or "x" with "é", so character boundaries fall
    // at different places within the pieces as the line grows.
    while (line.size() < bytes)
        line += (line.size() / 5) % 2 ? "x\xC3\xA9" : "\xE2\x82\xAC";
    // The cut may fall inside the last character. For 5 bytes the loop makes two "€", 6 bytes, and
    // the line ends with the second one lacking its last byte.
    line.resize(bytes);
    return line;
}

struct Text {
    const char* name;
    std::string bytes;
};

std::vector<Text> texts()
{
    std::string entries;
    // Every seventh entry, from the first on, is followed by an empty line, so empty rows stand
    // among the filled ones.
    for (int i = 0; i < 300; ++i)
        entries += "2012-6-15(friday)9:" + std::to_string(i % 60) + "  caf\xC3\xA9 \xE2\x82\xAC"
            + std::to_string(i) + (i % 7 ? "\r\n" : "\r\n\r\n");
    std::string rows64;
    // Makes 192 rows of "r" that each end in a lone CR. As the text ends with a break, one more
    // empty row follows them.
    for (int i = 0; i < 64 * 3; ++i)
        rows64 += "r\r";
    // The texts aim at places where a slice or a row may end too early: a CR that may or may not
    // have an LF after it, a Ctrl-Z right behind a break, and characters lying across the row
    // limit. With rowLimit - 2 letters before "€", the limit falls after its second byte; with
    // rowLimit - 3 before a 4-byte character, after its third. The text with zero bytes gives its
    // length, as a plain C string would stop at the first of them.
    return {
        { "empty", "" },
        { "one line", "one" },
        { "entries", entries },
        { "mixed breaks", "a\r\r\nb\n\rc\r\n\n\r\rd\re\nf" },
        { "ends with CR", "a\r\nb\r" },
        { "ends with CR LF", "a\r\nb\r\n" },
        { "only breaks", "\n\r\n\r\r\n\n\n\r" },
        { "zero bytes", std::string("x\0y\r\n\0", 6) },
        { "Ctrl-Z after CR", "abc\r\x1a\nmore" },
        { "Ctrl-Z after CR LF", "abc\r\n\x1a" },
        { "Ctrl-Z first", "\x1a\r\nabc" },
        { "Ctrl-Z inside a long line", longLine(rowLimit + 10) + "\x1a" + longLine(20) },
        { "exact blocks of lone CRs", rows64 },
        { "long line then break", longLine(3 * rowLimit + 5) + "\r\nnext" },
        { "row limit exactly",
            longLine(rowLimit) + "\r\n" + longLine(rowLimit + 1) + "\r" + longLine(rowLimit - 1) },
        { "stray continuation bytes", std::string(2 * rowLimit + 3, '\x80') + "\n" },
        { "CR right at a cut", std::string(rowLimit, 'a') + "\r" + std::string(rowLimit + 1, 'b') },
        { "cut inside a 3-byte character", std::string(rowLimit - 2, 'a') + "\xE2\x82\xAC\xE2\x82\xAC" },
        { "cut inside a 4-byte character", std::string(rowLimit - 3, 'a') + "\xF0\x9F\x98\x80\r\n" },
    };
}

class JournalIndexSlices : public testing::TestWithParam<std::size_t> { };

TEST_P(JournalIndexSlices, RowsAreThoseOfTheWholeTextWhateverTheSliceSize)
{
    for (const Text& text : texts()) {
        SCOPED_TRACE(text.name);
        expectLoadAsReference(text.bytes, { GetParam() });
    }
}

// Size 1 ends a slice after every byte, and so between every CR and its LF. The largest size loads
// each text in one call, which checks the comparison without any cutting.
INSTANTIATE_TEST_SUITE_P(Sizes, JournalIndexSlices, testing::Values(1, 2, 3, 7, 4096, rowLimit + 2, whole));

// Offsets where a slice boundary is worth trying: around every special byte and every row
// start, where a long row reaches the row limit, inside every multi-byte character.
std::set<std::size_t> boundariesOf(const std::string& text)
{
    // A set, since neighbouring breaks and row starts ask for the same offsets again and each
    // offset costs a full load.
    std::set<std::size_t> at;
    const auto around = [&](std::size_t offset) {
        // The range is clipped at both ends: offset 2 gives 0 to 6, and an offset more than four
        // past the end of the text gives nothing. The second case happens for start + rowLimit in
        // short texts.
        for (std::size_t near = offset > 4 ? offset - 4 : 0; near <= offset + 4 && near <= text.size();
             ++near)
            at.insert(near);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' || byte == '\n' || byte == 0x1a)
            around(i);
        else if ((byte & 0xC0) == 0x80 && text.size() < 4096)
            at.insert(i);
    }
    // The loop refers to a member of the temporary Reference, which keeps the whole temporary
    // alive until the loop ends. A function returning a reference to starts would not give that
    // guarantee in every C++ standard.
    for (const std::uint64_t start : Reference(text).starts) {
        around(start);
        around(start + rowLimit);
    }
    return at;
}

TEST(JournalIndex, RowsAreThoseOfTheWholeTextWhereverASliceEnds)
{
    for (const Text& text : texts()) {
        SCOPED_TRACE(text.name);
        for (const std::size_t boundary : boundariesOf(text.bytes)) {
            SCOPED_TRACE(boundary);
            // One boundary there, then slices that end at odd places after it.
            expectLoadAsReference(text.bytes, { boundary, 1, 2, 5, whole });
            // Stops at the first boundary that fails; the others would mostly report the same
            // thing again, each after another full load.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(JournalIndex, HostileTextsGiveTheRowsOfTheWholeText)
{
    std::string everyByte;
    for (int round = 0; round < 64; ++round)
        for (int byte = 0; byte < 256; ++byte)
            if (byte != 0x1a)
                everyByte += static_cast<char>((byte + round) % 256);
    std::string emptyLines;
    for (int i = 0; i < 1000000; ++i)
        emptyLines += "\r\n";
    // The last two are not single breaks. "\n\r" and "\r\r\n" each end the line and then an empty
    // row after it.
    const char* const ends[] = { "\r\n", "\n", "\r", "\n\r", "\r\r\n" };
    std::string mixed;
    // 7919 leaves 4 when divided by 5, so the ends are taken in the order 0, 4, 3, 2, 1 and then
    // again. The product stays below 800 million and fits an int.
    for (int i = 0; i < 100000; ++i)
        mixed += "line " + std::to_string(i) + ends[(i * 7919) % 5];
    const std::vector<Text> hostile = {
        { "every byte value", everyByte },
        { "every byte value then Ctrl-Z", everyByte + "\x1a" + everyByte },
        { "a million empty lines", emptyLines },
        { "one 2 MB line", longLine(2 << 20) },
        { "mixed line ends", mixed },
    };
    for (const Text& text : hostile) {
        SCOPED_TRACE(text.name);
        // An odd size matters for the empty lines, which are two bytes each: the first slice ends
        // between a CR and its LF, the second after an LF, and so on by turns.
        expectLoadAsReference(text.bytes, { 4099 });
        expectLoadAsReference(text.bytes, { JournalIndex::sliceBytes * 3 + 1 });
    }
}

TEST(JournalIndex, HoldsAFractionOfTheTextEvenForEmptyLines)
{
    std::string emptyLines;
    for (int i = 0; i < 1000000; ++i)
        emptyLines += "\r\n";
    const auto index = indexOf(emptyLines);
    // loadSome returns true once the load is complete, so the loop body has nothing to do.
    while (!index->loadSome(JournalIndex::sliceBytes)) { }
    // Rows are read before the memory is measured, so the bound holds for an index in use and not
    // just for one freshly loaded.
    for (std::size_t i = 0; i < index->rowCount(); i += 1000)
        index->row(i);
    // One start kept per block of rows, not 8 bytes for each of them.
    EXPECT_LT(index->indexBytes(), emptyLines.size() / 8);
}

TEST(JournalIndex, RowAtAndRowStartFindEachOther)
{
    for (const Text& text : texts()) {
        SCOPED_TRACE(text.name);
        const Reference reference(text.bytes);
        const auto index = indexOf(text.bytes);
        index->loadSome(whole);
        const std::uint64_t end = index->textEnd();
        // This works both ways because row starts are all different: every row but the last holds
        // at least one byte, if only its line break.
        for (std::size_t row = 0; row < index->rowCount(); ++row)
            ASSERT_EQ(index->rowAt(index->rowStart(row)), (JournalIndex::RowPosition { row, 0 })) << row;
        std::size_t row = 0;
        // Runs two offsets past the end, where rowAt must answer as it does for the end itself.
        for (std::uint64_t offset = 0; offset <= end + 2; ++offset) {
            // The row moves forward along with the offset, so the expected answer is found without
            // a search. The last row is not passed, which matters when it is empty and starts at
            // the end of the text.
            while (row + 1 < reference.lines.rowCount() && reference.starts[row + 1] <= offset)
                ++row;
            const std::uint64_t at = std::min(offset, end);
            ASSERT_EQ(index->rowAt(offset), (JournalIndex::RowPosition { row, at - reference.starts[row] }))
                << offset;
        }
    }
}

TEST(JournalIndex, RowAtInsideALineBreakIsTheRowItEnds)
{
    const auto index = indexOf("ab\r\ncd\ref\n");
    index->loadSome(whole);
    using P = JournalIndex::RowPosition;
    // The second number counts on through the break, so it can be larger than the row is long:
    // offset 3 is the LF of "ab\r\n" and gives { 0, 3 }. Offset 10 is the end of the text, in the
    // empty last row, and 11 is past it and gives the same.
    const std::vector<P> expected = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 0 }, { 1, 1 }, { 1, 2 },
        { 2, 0 }, { 2, 1 }, { 2, 2 }, { 3, 0 }, { 3, 0 } };
    for (std::size_t offset = 0; offset < expected.size(); ++offset)
        EXPECT_EQ(index->rowAt(offset), expected[offset]) << offset;
}

TEST(JournalIndex, BeforeTheFirstSliceThereAreNoRowsAndNothingFails)
{
    const auto index = indexOf("abc\r\n");
    EXPECT_FALSE(index->complete());
    // Row 0 does not exist yet, but asking for it must give empty answers, since a view may paint
    // before anything is loaded.
    EXPECT_EQ(index->rowCount(), 0U);
    EXPECT_EQ(index->row(0), "");
    EXPECT_EQ(index->lineBreak(0), "");
    EXPECT_EQ(index->rowStart(0), 0U);
    EXPECT_EQ(index->rowAt(3), (JournalIndex::RowPosition { 0, 0 }));
    // A first slice of a row's worth settles a row even when the first line is endless.
    const auto endless = indexOf(std::string(10 * rowLimit, 'x'));
    endless->loadSome(rowLimit + 2);
    // The two bytes past the limit are loaded but not counted as a row, as it is not known yet
    // where that row ends.
    EXPECT_EQ(endless->rowCount(), 1U);
    EXPECT_EQ(endless->loadedBytes(), rowLimit + 2);
    EXPECT_FALSE(endless->complete());
}

TEST(JournalIndex, ALoadInSlicesOfTimeEnds)
{
    const auto index = indexOf(std::string(3 * JournalIndex::sliceBytes, 'x'));
    // Counts the calls that returned false, so the one that completes the load is not among them.
    std::size_t calls = 0;
    while (!index->loadFor(std::chrono::microseconds(0)))
        ++calls;
    EXPECT_EQ(calls, 3U); // one slice a call when the time is up at once; the fourth finds the end
    EXPECT_EQ(index->textEnd(), 3 * JournalIndex::sliceBytes);
}

// The journal file changing under a slow load. Each version of the file is a known pattern,
// so every byte shown can be checked to have stood at that offset in one of them.
class JournalIndexChangingFile : public testing::Test {
protected:
    static std::string version(char letter, std::size_t bytes)
    {
        std::string text;
        for (int line = 0; text.size() < bytes; ++line) {
            text += std::string(1 + line % 5, letter) + std::to_string(line) + ' ';
            if (line % 97 == 0)
                text += longLine(rowLimit + 100);
            text += line % 3 ? "\r\n" : "\n";
        }
        text.resize(bytes);
        return text;
    }
    std::unique_ptr<JournalIndex> openIndex()
    {
        journal::FileDescriptor fd = journal::sys::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        // The length is taken once, at opening, from the descriptor itself and not from the name.
        // It has to be read before the descriptor is moved away.
        const auto length = static_cast<std::uint64_t>(journal::sys::fstat(fd.get()).st_size);
        return std::make_unique<JournalIndex>(std::make_unique<journal::FileBytes>(std::move(fd), length));
    }
    // Each row's bytes stood at its offset in one of the versions, and no row holds a break.
    static void expectBytesFromVersions(const JournalIndex& index, const std::vector<std::string>& versions)
    {
        // The check is made byte by byte, so a row may hold bytes of both versions, as happens
        // when the file changes between two reads. A byte past the end of a version does not match
        // that version.
        for (std::size_t i = 0; i < index.rowCount(); ++i) {
            const std::string row = index.row(i);
            const std::uint64_t start = index.rowStart(i);
            ASSERT_EQ(row.find_first_of("\r\n\x1a"), std::string::npos) << i;
            for (std::size_t k = 0; k < row.size(); ++k) {
                const bool known = std::any_of(versions.begin(), versions.end(),
                    [&](const std::string& v) { return start + k < v.size() && v[start + k] == row[k]; });
                ASSERT_TRUE(known) << "row " << i << " byte " << k << " at " << start + k;
            }
        }
    }

    ScratchDirectory scratch;
    const std::string first = version('a', 300000);
    // Shorter than the first version, so after a rewrite the offsets from 200000 on are found in
    // the first version only.
    const std::string second = version('B', 200000);
};

TEST_F(JournalIndexChangingFile, ShowsOnlyBytesThatWereThereAndEnds)
{
    struct Change {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything and get the second
        // version as an argument.
        void (*apply)(const std::string& second);
        bool keepsRows; // what the load opened stays readable as it was
    };
    const std::array<Change, 5> changes = { {
        { "truncated", [](const std::string&) { ASSERT_EQ(::truncate("MyNotes.txt", 100000), 0); }, false },
        { "emptied", [](const std::string&) { ASSERT_EQ(::truncate("MyNotes.txt", 0), 0); }, false },
        { "appended to",
            [](const std::string& more) {
                // Appending leaves the bytes up to the length taken at opening as they were, so
                // the rows must not change.
                std::FILE* file = std::fopen("MyNotes.txt", "ab");
                std::fwrite(more.data(), 1, more.size(), file);
                std::fclose(file);
            },
            true },
        { "replaced",
            [](const std::string& other) {
                writeFileBytes("replacement", other);
                // The rename gives the name to another file. The descriptor opened earlier still
                // refers to the old one, whose bytes stay as they were.
                ASSERT_EQ(std::rename("replacement", "MyNotes.txt"), 0);
            },
            true },
        { "rewritten in place", [](const std::string& other) { writeFileBytes("MyNotes.txt", other); },
            false },
    } };
    const Reference reference(first);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        writeFileBytes("MyNotes.txt", first);
        const auto index = openIndex();
        std::size_t counted = 0;
        for (std::size_t step = 0; !index->complete(); ++step) {
            // 300000 bytes in slices of 97 take 3093 calls; the bound is 3102.
            ASSERT_LT(step, first.size() / 97 + 10) << "the load does not end";
            index->loadSome(97);
            // By now 1001 slices, 97,097 bytes, are loaded. Cutting the file to 100000 bytes
            // therefore leaves a little still to read, while emptying it takes away even what was
            // loaded.
            if (step == 1000) {
                // Some rows seen before the change, as the view would have painted them.
                for (std::size_t i = 0; i < index->rowCount(); ++i)
                    index->row(i);
                change.apply(second);
            }
            // The count may not fall even when the file has become shorter than the part already
            // loaded.
            ASSERT_GE(index->rowCount(), counted);
            counted = index->rowCount();
        }
        if (change.keepsRows) {
            ASSERT_EQ(index->rowCount(), reference.lines.rowCount());
            expectRowsAsReference(*index, reference, 0, index->rowCount());
        } else {
            expectBytesFromVersions(*index, { first, second });
        }
        // Rows read once more after the change: shorter or empty, never other bytes.
        expectBytesFromVersions(
            *index, change.keepsRows ? std::vector { first } : std::vector { first, second });
    }
}

TEST_F(JournalIndexChangingFile, AWriterRewritingTheFileAllTheTimeNeverShowsOtherBytes)
{
    writeFileBytes("MyNotes.txt", first);
    const auto index = openIndex();
    // Atomic because the writer thread reads it while this thread changes it.
    std::atomic<bool> loading = true;
    std::thread writer([&] {
        // The rounds go by threes: cut the file to a changing length, write the first version,
        // write the second. Round 0 cuts it to nothing.
        for (std::size_t round = 0; loading; ++round) {
            if (round % 3 == 0)
                ::truncate("MyNotes.txt", static_cast<off_t>(round * 7919 % first.size()));
            else
                writeFileBytes("MyNotes.txt", round % 3 == 1 ? first : second);
        }
    });
    std::size_t counted = 0;
    // The bound ends the loop after at most 310 calls, so the thread is joined even if the load
    // never completes.
    for (std::size_t step = 0; !index->complete() && step < first.size() / 1000 + 10; ++step) {
        index->loadSome(1000);
        // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
        // joined, and that ends the whole program.
        EXPECT_GE(index->rowCount(), counted);
        counted = index->rowCount();
        if (counted > 0)
            index->row(counted - 1);
    }
    EXPECT_TRUE(index->complete());
    // Done while the writer is still at work, so these reads also meet a changing file.
    expectBytesFromVersions(*index, { first, second });
    // Must come before join, which would otherwise wait for a loop that does not end.
    loading = false;
    writer.join();
}

} // namespace
