// The write lease that keeps other programs' appends out while a repair looks at the journal
// and completes an entry.
#include "journal/store/WriteLease.h"
#include "journal/base/FileDescriptor.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>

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
