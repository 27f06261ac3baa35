// The write lease that keeps other programs' appends out while a repair looks at the journal
// and completes an entry.
#include "journal/store/WriteLease.h"
#include "journal/base/FileDescriptor.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

using journal::WriteLease;

TEST(WriteLease, ALeaseTakenAgainOnTheSameDescriptorLeavesTheFirstOneHeld)
{
    // A repair keeps its lease until the save completes the pending bytes; a cut back in
    // between takes one of its own, and that one's end must not let go of the repair's: a
    // `>>` line would then get in between the look at the bytes and their completion.
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", "old\n");
    const journal::FileDescriptor file(::open("MyNotes.txt", O_RDWR | O_CLOEXEC));
    std::optional<WriteLease> outer(std::in_place, file.get());
    ASSERT_TRUE(outer->held());
    {
        const WriteLease inner(file.get());
        EXPECT_TRUE(inner.held());
        EXPECT_TRUE(inner.unbroken());
    }
    EXPECT_EQ(::fcntl(file.get(), F_GETLEASE), F_WRLCK);
    EXPECT_TRUE(outer->unbroken());
    outer.reset();
    EXPECT_EQ(::fcntl(file.get(), F_GETLEASE), F_UNLCK);
}

TEST(WriteLease, ALeaseTakenAgainAfterAnotherProgramBeganToBreakTheFirstLeavesItToItsHolder)
{
    // Another program's open that gives up (a reader that does not wait, another window that
    // says "Access denied") leaves the first lease breaking, which the kernel reports as a
    // read lease or none: the one taken again must still see that it is nested, and leave the
    // first one to its holder, or a `>>` line gets in before the first one's holder is done.
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", "old\n");
    const journal::FileDescriptor file(::open("MyNotes.txt", O_RDWR | O_CLOEXEC));
    std::optional<WriteLease> outer(std::in_place, file.get());
    ASSERT_TRUE(outer->held());
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int fd = ::open("MyNotes.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::_Exit(fd < 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const int breaking = ::fcntl(file.get(), F_GETLEASE);
    ASSERT_NE(breaking, F_WRLCK);
    EXPECT_FALSE(outer->unbroken());
    {
        const WriteLease inner(file.get());
        EXPECT_TRUE(inner.held());
        EXPECT_FALSE(inner.unbroken());
    }
    EXPECT_EQ(::fcntl(file.get(), F_GETLEASE), breaking);
    outer.reset();
    EXPECT_EQ(::fcntl(file.get(), F_GETLEASE), F_UNLCK);
}
