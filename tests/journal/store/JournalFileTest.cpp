/*
 * Runs JournalFile against real files: creating, appending, reading, and the message given when
 * the file system refuses. The journal is named by the relative path MyNotes.txt, so the tests
 * rely on the scratch directory being the working directory. failureOf turns a failed call into
 * its message, and several tests then compare the file's bytes to show that the failure changed
 * nothing.
 */
#include "journal/store/JournalFile.h"
#include "journal/base/JournalError.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/ViewedText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

using journal::JournalFile;

namespace {

const std::string entry = "2012-6-15(friday)9:5  Buy milk\r\n";

// The JournalFile is a temporary that ends with the statement, so a later step in the same test
// does not meet a journal this call still holds open.
void append(const std::string& bytes) { JournalFile::openForAppend().appendEntry(bytes); }

// The marker tells a journal that this open had to create from one that was there but empty, which
// reads as an empty string.
std::string readJournal()
{
    auto file = JournalFile::openForReading();
    return file.wasCreated() ? "<created>" : viewedText(std::move(file));
}

class JournalFileTest : public testing::Test {
protected:
    // The framework builds a new fixture for each test, so no journal is left over from the test
    // before.
    ScratchDirectory scratch;
};

TEST_F(JournalFileTest, AppendCreatesAMissingJournalHoldingExactlyTheEntry)
{
    auto file = JournalFile::openForAppend();
    EXPECT_TRUE(file.wasCreated());
    file.appendEntry(entry);
    EXPECT_EQ(fileBytes("MyNotes.txt"), entry);
}

TEST_F(JournalFileTest, OpenWithoutWritingLeavesAnEmptyJournalBehind)
{
    {
        auto file = JournalFile::openForAppend();
    }
    EXPECT_EQ(fileBytes("MyNotes.txt"), "");
}

TEST_F(JournalFileTest, AppendGoesAfterTheLastByteAndNeverRewrites)
{
    // A hand-edited journal without a final CR LF and with a Ctrl-Z: all of it stays.
    const std::string old = "old entry\r\n\x1a\x00\xff tail";
    writeFileBytes("MyNotes.txt", std::string(old.data(), old.size()));
    struct stat before { };
    ::stat("MyNotes.txt", &before);

    auto file = JournalFile::openForAppend();
    EXPECT_FALSE(file.wasCreated());
    file.appendEntry(entry);
    file.appendEntry("second\r\n");

    struct stat after { };
    ::stat("MyNotes.txt", &after);
    // An unchanged inode number shows that the entries went into the existing file, not into a new
    // one renamed over it.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entry + "second\r\n");
}

TEST_F(JournalFileTest, ReadingAMissingJournalCreatesItEmptyAndReadsNothing)
{
    EXPECT_EQ(readJournal(), "<created>");
    EXPECT_EQ(fileBytes("MyNotes.txt"), "");
}

TEST_F(JournalFileTest, ReadKeepsCrAndLfAndStopsAtTheFirstCtrlZ)
{
    // The explicit length 9 keeps the NUL and the four letters after it; a plain literal would end
    // at "zero".
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { "a\r\nb\rc\nd", "a\r\nb\rc\nd" },
        { std::string("zero\0byte", 9), std::string("zero\0byte", 9) },
        { "before\x1a after\x1a more", "before" },
        { "\x1a", "" },
    };
    for (const auto& [bytes, text] : cases) {
        writeFileBytes("MyNotes.txt", bytes);
        EXPECT_EQ(readJournal(), text);
    }
}

TEST_F(JournalFileTest, ReadsAJournalLargerThanAnyBufferWhole)
{
    std::string big;
    // The running number makes each line different, so a block that was lost, repeated or swapped
    // while reading would show up in the comparison.
    for (int i = 0; big.size() < 3'000'000; ++i)
        big += "2012-6-15(friday)9:5  note " + std::to_string(i) + "\r\n";
    writeFileBytes("MyNotes.txt", big);
    EXPECT_EQ(readJournal(), big);
    writeFileBytes("MyNotes.txt", big + '\x1a' + "hidden");
    EXPECT_EQ(readJournal(), big);
}

TEST_F(JournalFileTest, ADirectoryNamedLikeTheJournalIsAccessDenied)
{
    std::filesystem::create_directory("MyNotes.txt");
    EXPECT_EQ(failureOf([] { append(entry); }), "Access denied");
    EXPECT_EQ(failureOf([] { readJournal(); }), "Access denied");
    EXPECT_TRUE(std::filesystem::is_directory("MyNotes.txt"));
}

TEST_F(JournalFileTest, AReadOnlyJournalCannotBeAppendedToButCanBeRead)
{
    writeFileBytes("MyNotes.txt", entry);
    ::chmod("MyNotes.txt", 0444);
    // Mode bits do not hold back root, so the calls run unprivileged; under root the append could
    // succeed in spite of 0444.
    EXPECT_EQ(runUnprivileged([] { return failureOf([] { append("more\r\n"); }); }), "Access denied");
    EXPECT_EQ(runUnprivileged([] { return readJournal(); }), entry);
    EXPECT_EQ(fileBytes("MyNotes.txt"), entry);
}

TEST_F(JournalFileTest, AJournalThatCannotBeCreatedIsAccessDenied)
{
    ::chmod(".", 0555);
    // The directory lacks write permission, so no file can be made in it. Reading fails as well,
    // because opening a missing journal for reading creates it.
    EXPECT_EQ(runUnprivileged([] { return failureOf([] { append(entry); }); }), "Access denied");
    EXPECT_EQ(runUnprivileged([] { return failureOf([] { readJournal(); }); }), "Access denied");
    ::chmod(".", 0777);
    EXPECT_FALSE(std::filesystem::exists("MyNotes.txt"));
}

TEST_F(JournalFileTest, AJournalLockedByAnotherOpenIsAccessDeniedAndUntouched)
{
    writeFileBytes("MyNotes.txt", entry);
    // An flock lock belongs to the open file description, so this second open conflicts with
    // JournalFile's own although both are in one process. Closing the descriptor releases the
    // lock.
    const int holder = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(failureOf([] { append("more\r\n"); }), "Access denied");
    EXPECT_EQ(failureOf([] { readJournal(); }), "Access denied");
    ::close(holder);
    EXPECT_EQ(fileBytes("MyNotes.txt"), entry);
    // Once the other holder lets go, the journal works again.
    append("more\r\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), entry + "more\r\n");
}

TEST_F(JournalFileTest, ANonRegularFileNamedLikeTheJournalFailsAtOnceWithoutBlocking)
{
    // Nobody has the other end of this FIFO open, so an ordinary blocking open for reading or for
    // writing alone would hang the test.
    ASSERT_EQ(::mkfifo("MyNotes.txt", 0666), 0);
    EXPECT_EQ(failureOf([] { append(entry); }), "Access denied");
    EXPECT_EQ(failureOf([] { readJournal(); }), "Access denied");
    std::filesystem::remove("MyNotes.txt");

    // This device never reports an end of file, so a reader that did not check the file type would
    // go on reading zeros.
    std::filesystem::create_symlink("/dev/zero", "MyNotes.txt");
    EXPECT_EQ(failureOf([] { append(entry); }), "Access denied");
    EXPECT_EQ(failureOf([] { readJournal(); }), "Access denied");
    std::filesystem::remove("MyNotes.txt");

    // Binding creates a socket file under the journal's name. On Linux, open on such a file fails
    // with ENXIO, one of the codes that fromErrno shows as "Access denied". The relative name also
    // fits sun_path however long the scratch path is.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "MyNotes.txt");
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(failureOf([] { append(entry); }), "Access denied");
    EXPECT_EQ(failureOf([] { readJournal(); }), "Access denied");
    ::close(listener);
}

TEST_F(JournalFileTest, ASymlinkLoopIsAnInvalidFilename)
{
    std::filesystem::create_symlink("MyNotes.txt", "MyNotes.txt");
    EXPECT_EQ(failureOf([] { append(entry); }), "Invalid filename");
    EXPECT_EQ(failureOf([] { readJournal(); }), "Invalid filename");
}

TEST_F(JournalFileTest, AVanishedWorkingDirectoryIsAnInvalidFilename)
{
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    // The path is absolute because the working directory is already "gone" itself. Creating a file
    // in a removed directory gives ENOENT, which fromErrno alone would show as "File not found",
    // yet the message expected here is "Invalid filename".
    std::filesystem::remove(scratch.path() + "/gone");
    EXPECT_EQ(failureOf([] { append(entry); }), "Invalid filename");
    EXPECT_EQ(failureOf([] { readJournal(); }), "Invalid filename");
}

// Lowers a resource's soft limit for the guard's lifetime.
class ResourceLimit {
public:
    ResourceLimit(int resource, rlim_t soft)
        : resource_(resource)
    {
        ::getrlimit(resource_, &saved_);
        // The copy keeps the hard limit as it was. An unprivileged process can raise its soft
        // limit only up to the hard one, so the destructor could not restore the old value if both
        // were lowered.
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(resource_, &lowered);
    }
    ~ResourceLimit() { ::setrlimit(resource_, &saved_); }
    // A copy would restore the limit when it ended, while the first guard was still meant to hold
    // it down.
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;

private:
    int resource_;
    rlimit saved_ {};
};

TEST_F(JournalFileTest, NoFreeDescriptorIsTooManyOpenFiles)
{
    writeFileBytes("MyNotes.txt", entry);
    // dup returns the lowest free number, and RLIMIT_NOFILE is one above the highest number
    // allowed. With 0 to 4 open, dup gives 5, and a limit of 5 then leaves no number for the
    // journal.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    {
        const ResourceLimit noMoreFiles(RLIMIT_NOFILE, static_cast<rlim_t>(lowestFree));
        EXPECT_EQ(failureOf([] { append("more\r\n"); }), "Too many open files");
        EXPECT_EQ(failureOf([] { readJournal(); }), "Too many open files");
    }
    // This waits until the guard has ended, since reading the file back needs a descriptor too.
    EXPECT_EQ(fileBytes("MyNotes.txt"), entry);
}

TEST_F(JournalFileTest, AFailedWriteIsDiskFullAndLeavesTheJournalByteIdentical)
{
    // This makes 49 bytes, 32 for the entry and 17 for the tail. The limit below is therefore 59,
    // which leaves room for 10 of the 32 bytes to be appended.
    const std::string old = entry + "no final line end";
    writeFileBytes("MyNotes.txt", old);
    // By default SIGXFSZ ends the process when a write passes the size limit. With the signal
    // ignored, the write returns EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        // Room for part of the entry only: the write stops short, then fails with EFBIG.
        const ResourceLimit fileSize(RLIMIT_FSIZE, old.size() + 10);
        EXPECT_EQ(failureOf([] { append(entry); }), "Disk Full");
        EXPECT_EQ(fileBytes("MyNotes.txt"), old);
        // A retry meets the same wall and still leaves no half entry behind.
        EXPECT_EQ(failureOf([] { append(entry); }), "Disk Full");
        EXPECT_EQ(fileBytes("MyNotes.txt"), old);
    }
    std::signal(SIGXFSZ, oldHandler);
    append(entry);
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entry);
}

TEST_F(JournalFileTest, AFailedWriteKeepsAJournalTheOpenCreated)
{
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        const ResourceLimit fileSize(RLIMIT_FSIZE, 5);
        EXPECT_EQ(failureOf([] { append(entry); }), "Disk Full");
    }
    std::signal(SIGXFSZ, oldHandler);
    // The new journal stays behind empty: undoing the failed entry does not extend to removing the
    // file.
    EXPECT_EQ(fileBytes("MyNotes.txt"), "");
}

} // namespace
