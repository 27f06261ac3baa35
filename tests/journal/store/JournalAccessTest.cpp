// Who may get at the journal: its mode, links and files that another user planted where we
// keep it, and a second Quillomat holding it for a moment.
#include "journal/base/JournalError.h"
#include "journal/store/JournalFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/ViewedText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

using journal::JournalFile;

namespace {

const std::string entry = "2012-6-15(friday)9:5  Buy milk\r\n";
// The tests pass this number as a group id too, in chown calls and in the group-writable directory
// below.
constexpr uid_t other = 65534; // the user the planter runs as

void save() { JournalFile::openForAppend().appendEntry(entry); }
// The opened journal is dropped at once: opening alone is enough to create a missing file or to be
// refused.
void view() { JournalFile::openForReading(); }

mode_t modeOf(const char* name)
{
    // Zeroed first, so a failed stat yields mode 0 and the comparison with 0600 fails. As stat
    // follows links, a link's name gives its target's mode.
    struct stat status { };
    ::stat(name, &status);
    // Drops the file type and keeps the permission, set-id and sticky bits, so a regular file of
    // mode 0100600 compares equal to 0600.
    return status.st_mode & 07777;
}

TEST(JournalAccess, ANewJournalIsForItsOwnerOnly)
{
    // Each command gets a directory of its own, so view has to create the journal itself and can't
    // find the one save made.
    for (const auto& command : { std::function<void()>(save), std::function<void()>(view) }) {
        const ScratchDirectory scratch;
        command();
        EXPECT_EQ(modeOf("MyNotes.txt"), 0600U);
    }
}

// Runs work as the other user in the working directory; fails the test if it cannot.
void asOther(const std::function<void()>& work)
{
    // The word comes back only if work ran to its end. A failed ASSERT here leaves this helper,
    // not the test that called it.
    ASSERT_EQ(runUnprivileged([&] {
        work();
        return std::string("done");
    }),
        "done");
}

struct SharedDirectory {
    const char* kind;
    // The leading 1 is the sticky bit: in such a directory a file can be removed or renamed only
    // by its owner, the directory's owner or root.
    mode_t mode;
    // Matters for mode 01770, which gives others nothing: the planter can create files there only
    // through this group. Under 01777 the world bits are enough.
    gid_t group;
};

// Directories others may write to, as /tmp is (world) and as a team's folder is (group).
const SharedDirectory sharedDirectories[] = {
    { "sticky, world-writable", 01777, 0 },
    { "sticky, group-writable", 01770, other },
};

struct Plant {
    const char* what;
    std::function<void()> plant; // run as the other user inside the shared directory
};

// Relative link targets resolve from the directory holding the link, so "../ours" planted in
// "shared" names the file beside "shared".
const Plant plants[] = {
    { "a symlink to a file of ours", [] { std::filesystem::create_symlink("../ours", "MyNotes.txt"); } },
    { "a dangling symlink", [] { std::filesystem::create_symlink("../created-for-them", "MyNotes.txt"); } },
    { "a chain of two symlinks",
        [] {
            std::filesystem::create_symlink("../ours", "hop");
            std::filesystem::create_symlink("hop", "MyNotes.txt");
        } },
    { "a world-writable file of theirs",
        [] {
            writeFileBytes("MyNotes.txt", "theirs\n");
            ::chmod("MyNotes.txt", 0666);
        } },
};

TEST(JournalAccess, WhatAnotherUserPlantsInASharedDirectoryIsAccessDeniedAndUntouched)
{
    for (const SharedDirectory& directory : sharedDirectories) {
        for (const Plant& plant : plants) {
            for (const auto& command : { std::function<void()>(save), std::function<void()>(view) }) {
                const ScratchDirectory scratch;
                writeFileBytes("ours", "private\n");
                std::filesystem::create_directory("shared");
                // Owner 0 keeps the planter from being the directory's owner, whose links are
                // followed. Giving files away like this needs root, so the tests do too.
                ASSERT_EQ(::chown("shared", 0, directory.group), 0);
                ASSERT_EQ(::chmod("shared", directory.mode), 0);
                std::filesystem::current_path("shared");
                asOther(plant.plant);
                // Read before the command and by the same call as afterwards, so both readings go
                // through the planted link in the same way.
                const std::string planted = fileBytes("MyNotes.txt");

                EXPECT_EQ(failureOf(command), "Access denied") << directory.kind << ", " << plant.what;
                EXPECT_EQ(fileBytes("../ours"), "private\n") << directory.kind << ", " << plant.what;
                // Opening a dangling link with O_CREAT would make its target, here outside the
                // shared directory.
                EXPECT_FALSE(std::filesystem::exists("../created-for-them"))
                    << directory.kind << ", " << plant.what;
                EXPECT_EQ(fileBytes("MyNotes.txt"), planted) << directory.kind << ", " << plant.what;
                EXPECT_FALSE(std::filesystem::exists(".MyNotes.txt.intent"));
                std::filesystem::current_path("..");
            }
        }
    }
}

TEST(JournalAccess, OurOwnSymlinkToAJournalElsewhereKeepsWorking)
{
    for (const SharedDirectory& directory : sharedDirectories) {
        const ScratchDirectory scratch;
        std::filesystem::create_directories("synced/notes");
        writeFileBytes("synced/notes/journal.txt", "old\r\n");
        std::filesystem::create_directory("shared");
        ASSERT_EQ(::chown("shared", 0, directory.group), 0);
        ASSERT_EQ(::chmod("shared", directory.mode), 0);
        std::filesystem::current_path("shared");
        // Made by the test process itself and not through asOther, so the link belongs to the user
        // who runs the commands.
        std::filesystem::create_symlink(scratch.path() + "/synced/notes/journal.txt", "MyNotes.txt");
        save();
        EXPECT_EQ(fileBytes("../synced/notes/journal.txt"), "old\r\n" + entry) << directory.kind;
        EXPECT_EQ(viewedText(JournalFile::openForReading()), "old\r\n" + entry) << directory.kind;
        std::filesystem::current_path("..");
    }
}

TEST(JournalAccess, ALinkOfTheDirectorysOwnerIsFollowedAndADanglingOneCreatesItsTarget)
{
    // The other user's own directory and own link: what they chose for their directory.
    const ScratchDirectory scratch;
    std::filesystem::create_directory("theirs");
    ASSERT_EQ(::chown("theirs", other, other), 0);
    std::filesystem::current_path("theirs");
    asOther([] { std::filesystem::create_symlink("target.txt", "MyNotes.txt"); });
    // View comes first to show that it creates the link's target, empty and with mode 0600; save
    // then appends to that same file.
    view();
    EXPECT_EQ(fileBytes("target.txt"), "");
    EXPECT_EQ(modeOf("target.txt"), 0600U);
    save();
    EXPECT_EQ(fileBytes("target.txt"), entry);
}

TEST(JournalAccess, AFileOfAnotherUserIsOpenedWhereOnlyItsOwnerCanWrite)
{
    // Not a shared directory: whoever could put the file there owns the directory.
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", "");
    ASSERT_EQ(::chown("MyNotes.txt", other, other), 0);
    // Takes write permission from group and others, which sets this directory apart from the
    // shared ones above.
    ASSERT_EQ(::chmod(".", 0755), 0);
    save();
    EXPECT_EQ(fileBytes("MyNotes.txt"), entry);
}

// Another process holding the journal's lock for the given time, as a second Quillomat's
// command does. Returns once the lock is held.
pid_t holdLock(std::chrono::milliseconds time)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Opened after the fork, because a flock lock belongs to the open file description: one
        // inherited from the parent would be shared with it.
        const int fd = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        const char held = 'h';
        if (::write(ends[1], &held, 1) != 1)
            std::_Exit(1);
        ::usleep(static_cast<useconds_t>(time.count() * 1000));
        // Ends the child without running destructors or exit handlers, so it neither goes on with
        // the tests nor cleans up the parent's scratch directory. Its exit closes the descriptor,
        // which releases the lock.
        std::_Exit(0);
    }
    ::close(ends[1]);
    char held = 0;
    // Blocks until the child's byte arrives. With the parent's write end closed first, a child
    // that dies early ends the read instead of leaving it waiting.
    if (::read(ends[0], &held, 1) != 1)
        held = 0;
    ::close(ends[0]);
    return child;
}

TEST(JournalAccess, ACommandWaitsUpToTwoSecondsForAnotherHolderOfTheLock)
{
    struct Case {
        std::chrono::milliseconds held;
        const char* outcome;
        std::string journal;
    };
    // The limit lies between 1500 and 3500 ms: the first two holders let go in time and the entry
    // is appended, while the last outlasts the wait and the journal keeps its single entry.
    const Case cases[] = {
        { std::chrono::milliseconds(300), "no error", entry + entry },
        { std::chrono::milliseconds(1500), "no error", entry + entry },
        { std::chrono::milliseconds(3500), "Access denied", entry },
    };
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", entry);
        const pid_t holder = holdLock(test.held);
        // Must stop the test here: holdLock returns -1 on failure, and kill with -1 would signal
        // every process it may reach.
        ASSERT_GT(holder, 0);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(save), test.outcome) << test.held.count() << " ms";
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(fileBytes("MyNotes.txt"), test.journal) << test.held.count() << " ms";
        if (std::string(test.outcome) == "Access denied") {
            // Only a lower bound, since a busy machine can stretch the wait. The clock started
            // before save, so the whole wait is counted.
            EXPECT_GE(waited, JournalFile::lockWait);
        }
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
}

} // namespace
