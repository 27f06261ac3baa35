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

// A journal with a lease held on it, as a repair holds one (the outer lease).
class LeasedJournal : public testing::Test {
protected:
    void SetUp() override
    {
        writeFileBytes("MyNotes.txt", "old\n");
        file_ = journal::FileDescriptor(::open("MyNotes.txt", O_RDWR | O_CLOEXEC));
        outer_.emplace(file_.get());
        ASSERT_TRUE(outer_->held());
    }

    int lease() const { return ::fcntl(file_.get(), F_GETLEASE); }

    const ScratchDirectory scratch_;
    journal::FileDescriptor file_;
    std::optional<WriteLease> outer_;
};

TEST_F(LeasedJournal, ALeaseTakenAgainOnTheSameDescriptorLeavesTheFirstOneHeld)
{
    // A repair keeps its lease until the save completes the pending bytes; a cut back in
    // between takes one of its own, and that one's end must not let go of the repair's: a
    // `>>` line would then get in between the look at the bytes and their completion.
    {
        const WriteLease inner(file_.get());
        EXPECT_TRUE(inner.held());
        EXPECT_TRUE(inner.unbroken());
    }
    EXPECT_EQ(lease(), F_WRLCK);
    EXPECT_TRUE(outer_->unbroken());
    outer_.reset();
    EXPECT_EQ(lease(), F_UNLCK);
}

TEST_F(LeasedJournal, ALeaseTakenAgainAfterAnotherProgramBeganToBreakTheFirstLeavesItToItsHolder)
{
    // Another program's open that gives up (a reader that does not wait, another window that
    // says "Access denied") leaves the first lease breaking, which the kernel reports as a
    // read lease or none: the one taken again must still see that it is nested, and leave the
    // first one to its holder, or a `>>` line gets in before the first one's holder is done.
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int fd = ::open("MyNotes.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::_Exit(fd < 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const int breaking = lease();
    ASSERT_NE(breaking, F_WRLCK);
    EXPECT_FALSE(outer_->unbroken());
    {
        const WriteLease inner(file_.get());
        EXPECT_TRUE(inner.held());
        EXPECT_FALSE(inner.unbroken());
    }
    EXPECT_EQ(lease(), breaking);
    outer_.reset();
    EXPECT_EQ(lease(), F_UNLCK);
}
