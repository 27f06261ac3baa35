/*
 * Exercises FileBytes on real files, a directory and a FIFO. The fixture's open writes a file and
 * wraps its descriptor with a fixed length, and read shows what readAt returned beside the part of
 * the buffer it left untouched. The tests then change the file, look at the descriptor from
 * outside, or read from several threads at once.
 */
#include "journal/read/FileBytes.h"
#include "journal/base/SystemCalls.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using journal::FileBytes;

namespace {

class FileBytesTest : public testing::Test {
protected:
    // The file's bytes as a FileBytes limited to the length they have now.
    FileBytes open(const std::string& bytes)
    {
        writeFileBytes("MyNotes.txt", bytes);
        journal::FileDescriptor fd = journal::sys::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        // Has to be taken before the move on the next line, after which fd no longer holds the
        // descriptor. The tests use the bare number to ask the system about it.
        rawFd = fd.get();
        return FileBytes(std::move(fd), bytes.size());
    }
    // What readAt gives, and the rest of the buffer it was given, which it must leave alone.
    static std::string read(const FileBytes& bytes, std::uint64_t offset, std::size_t size)
    {
        // Two bytes more than readAt is told of, so that a write past the end shows. Four bytes
        // read into a buffer for four give "3456|##"; a short read leaves more of the marks.
        std::string buffer(size + 2, '#');
        const std::size_t got = bytes.readAt(offset, buffer.data(), size);
        return buffer.substr(0, got) + "|" + buffer.substr(got);
    }

    ScratchDirectory scratch;
    int rawFd = -1;
};

TEST_F(FileBytesTest, ReadsAtAnOffsetWithoutMovingTheFileOffset)
{
    const FileBytes bytes = open("0123456789");
    EXPECT_EQ(bytes.length(), 10U);
    EXPECT_EQ(read(bytes, 3, 4), "3456|##");
    EXPECT_EQ(read(bytes, 0, 10), "0123456789|##");
    // Moving by 0 from the current place only reports the offset.
    EXPECT_EQ(::lseek(rawFd, 0, SEEK_CUR), 0);
    EXPECT_EQ(bytes.error(), 0);
}

TEST_F(FileBytesTest, NeverReadsPastTheLengthItWasOpenedWith)
{
    const FileBytes bytes = open("0123456789");
    writeFileBytes("MyNotes.txt", "0123456789 appended by someone else");
    EXPECT_EQ(read(bytes, 8, 10), "89|##########");
    EXPECT_EQ(read(bytes, 10, 5), "|#######");
    // The largest offset there is: adding the size of 5 wraps round to 4, so a limit checked by
    // that sum would let the read through.
    EXPECT_EQ(read(bytes, ~std::uint64_t { 0 }, 5), "|#######");
}

TEST_F(FileBytesTest, AFileThatShrankGivesFewerBytesAndNothingElse)
{
    const FileBytes bytes = open("0123456789");
    ASSERT_EQ(::truncate("MyNotes.txt", 5), 0);
    EXPECT_EQ(read(bytes, 3, 6), "34|######");
    // Offset 7 is within the length of 10 given at opening but past the 5 bytes left. That counts
    // as an end of file and not as an error.
    EXPECT_EQ(read(bytes, 7, 3), "|#####");
    EXPECT_EQ(bytes.error(), 0);
}

TEST_F(FileBytesTest, AFailingReadGivesWhatItHasAndKeepsTheError)
{
    // Reading a directory fails the way a failing disk does: with an errno, not an end. A
    // FIFO named like the journal must not wait for a writer either.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    // O_NONBLOCK lets the FIFO open at once with no writer. The read at an offset then fails with
    // ESPIPE, since a pipe has no offsets.
    const std::array<std::pair<const char*, int>, 2> cases = { { { ".", EISDIR }, { "fifo", ESPIPE } } };
    for (const auto& [name, error] : cases) {
        const FileBytes bytes(journal::sys::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC), 100);
        EXPECT_EQ(read(bytes, 0, 10), "|############") << name;
        EXPECT_EQ(bytes.error(), error) << name;
    }
}

TEST_F(FileBytesTest, ClosesTheDescriptorItOwns)
{
    {
        const FileBytes bytes = open("x");
        EXPECT_NE(::fcntl(rawFd, F_GETFD), -1);
    }
    // Nothing is opened after the block ends, so the number cannot have been given to another file
    // in between.
    EXPECT_EQ(::fcntl(rawFd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileBytesTest, ThreadsReadAtTheSameTimeEachGettingItsOwnBytes)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += static_cast<char>('a' + i % 26);
    const FileBytes bytes = open(text);
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (std::size_t reader = 0; reader < wrong.size(); ++reader) {
        // The reader number is copied, since the loop changes it while threads run; the rest is
        // shared by reference and outlives them because of the joins below. Each thread counts in
        // its own element of wrong, so no lock is needed.
        readers.emplace_back([&, reader] {
            std::array<char, 100> buffer {};
            for (std::size_t round = 0; round < 2000; ++round) {
                // The remainder is at most 99899, so 100 bytes from there always lie within the
                // text and a short read is an error.
                const std::size_t offset = (reader * 7919 + round * 104729) % (text.size() - buffer.size());
                if (bytes.readAt(offset, buffer.data(), buffer.size()) != buffer.size()
                    || std::string(buffer.data(), buffer.size()) != text.substr(offset, buffer.size()))
                    ++wrong[reader];
            }
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
