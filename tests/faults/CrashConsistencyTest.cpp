// A process saving notes in a loop, killed with SIGKILL at random moments: afterwards the
// journal holds only whole entries, and every save that had returned is there.
#include "journal/store/JournalFile.h"
#include "journal/store/StartStamp.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string entryNumber(int number)
{
    static const auto stamp = journal::StartStamp::at(1339751100);
    // Notes up to a few hundred bytes, so entries often straddle the file's page boundaries.
    std::string note = "note " + std::to_string(number) + ' '
        + std::string(static_cast<std::size_t>(number * 53 % 400), '*');
    if (number % 7 == 0)
        note += "\r\nwith a second line";
    return stamp.entryFor(note);
}

TEST(CrashConsistency, AKilledSaverLeavesOnlyWholeEntriesAndKeepsEveryReturnedSave)
{
    std::mt19937 random(20120615);
    std::uniform_int_distribution<int> microseconds(0, 40000);
    for (int run = 0; run < 60; ++run) {
        const ScratchDirectory scratch;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            for (int number = 0;; ++number) {
                journal::JournalFile::openForAppend().appendEntry(entryNumber(number));
                // Reported only once the save has returned, as the editor is emptied only then.
                if (::write(ends[1], &number, sizeof number) != sizeof number)
                    std::_Exit(1);
            }
        }
        ::close(ends[1]);
        ::usleep(static_cast<useconds_t>(microseconds(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        int returned = 0;
        for (int number; ::read(ends[0], &number, sizeof number) == sizeof number;)
            returned = number + 1;
        ::close(ends[0]);

        // One writer: the journal must be entries 0, 1, 2... each whole, and at least all
        // those whose save returned (the last may have landed without being reported).
        const std::string journal = fileBytes("MyNotes.txt");
        std::string expected;
        int whole = 0;
        while (expected.size() < journal.size())
            expected += entryNumber(whole++);
        ASSERT_EQ(journal == "<missing>" ? std::string() : journal, journal == "<missing>" ? "" : expected)
            << "run " << run;
        EXPECT_TRUE(whole == returned || whole == returned + 1)
            << "run " << run << ": " << whole << " in the journal, " << returned << " returned";
    }
}

} // namespace
