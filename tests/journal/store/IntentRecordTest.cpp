// A save that did not finish, as the next command finds it: the record of what was being
// appended and the journal in every state a kill, a crash or a power cut can leave. Every open
// (for Save and for view) must leave the entry whole or absent and remove the record, and must
// leave alone whatever it cannot prove to be the unfinished entry.
#include "journal/store/IntentRecord.h"
#include "journal/base/FileDescriptor.h"
#include "journal/base/JournalError.h"
#include "journal/store/JournalFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RecordPath.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

using journal::IntentRecord;
using journal::JournalFile;
namespace fs = std::filesystem;

namespace {

const std::string old = "2012-6-15(friday)9:5  old entry\r\n";
const std::string entry = "2012-6-15(friday)9:5  new note\r\nof two lines\r\n";
// Where the entry starts in a record of it: after the header and the anchor (here `old`).
constexpr std::size_t recordHeaderSize = 88;

struct stat journalStatus()
{
    struct stat status { };
    ::stat("MyNotes.txt", &status);
    return status;
}

// The record a save of `entry` after `before` (the journal as it is) writes before its append.
void writeRecord(std::string_view before = old)
{
    const std::string_view pieces[]
        = { std::string_view(entry).substr(0, 22), std::string_view(entry).substr(22) };
    IntentRecord::open(journalStatus(), true)
        ->write(
            journalStatus(), before.substr(before.size() - std::min<std::size_t>(before.size(), 64)), pieces);
}

// What a save that failed and could not cut its bytes back leaves, with the journal as it is.
void markForRollback() { IntentRecord::open(journalStatus(), false)->markFailed(journalStatus()); }

// What a repair that found a failed save's bytes at `start`, on a line of their own, leaves when
// it is stopped right after it noted that, before it completed them.
std::function<void()> markedToCompleteOnItsLine(off_t start)
{
    return [start] {
        std::optional<IntentRecord> record = IntentRecord::open(journalStatus(), false);
        ASSERT_TRUE(record->load(journalStatus()));
        record->entryWentTo(start, true);
        record->markToComplete();
    };
}

struct Opener {
    const char* name;
    std::function<void()> open;
};

const Opener openers[] = {
    { "Save", [] { JournalFile::openForAppend(); } },
    { "view", [] { JournalFile::openForReading(); } },
};

struct RepairCase {
    const char* state;
    std::string journal;
    std::function<void()> changeRecord; // after it was written, or nothing
    std::string expected;
};

std::string part(std::size_t length) { return entry.substr(0, length); }

TEST(IntentRecord, TheNextOpenLeavesTheEntryWholeOrAbsentAndRemovesTheRecord)
{
    const auto truncateRecord
        = [](off_t length) { return [length] { ::truncate(recordPath().c_str(), length); }; };
    const auto flipRecordByte = [](off_t at) {
        return [at] {
            std::string bytes = fileBytes(recordPath());
            bytes[static_cast<std::size_t>(at)] ^= 1;
            writeFileBytes(recordPath(), bytes);
        };
    };
    const RepairCase cases[] = {
        // Killed after the record was safe: the user clicked Save, so the entry is completed.
        { "record safe, nothing appended yet", old, nullptr, old + entry },
        { "first byte appended", old + part(1), nullptr, old + entry },
        { "half appended", old + part(entry.size() / 2), nullptr, old + entry },
        { "all but the last byte", old + part(entry.size() - 1), nullptr, old + entry },
        { "whole, killed before the record went", old + entry, nullptr, old + entry },
        // What another program did is never cut nor completed over.
        { "whole, another program appended after", old + entry + "other\n", nullptr,
            old + entry + "other\n" },
        { "half, another program appended after", old + part(20) + "other\n", nullptr,
            old + part(20) + "other\n" },
        { "another program appended instead", old + "other\n", nullptr, old + "other\n" },
        { "journal cut shorter since", old.substr(0, 10), nullptr, old.substr(0, 10) },
        { "journal replaced by another", "2012-6-15(friday)9:5  OLD entry\r\n", nullptr,
            "2012-6-15(friday)9:5  OLD entry\r\n" },
        // The record's own write was cut short (killed or power cut before its sync): the
        // append had not begun, so there is nothing to do.
        { "record cut inside its header", old, truncateRecord(20), old },
        { "record cut inside the entry", old,
            truncateRecord(static_cast<off_t>(recordHeaderSize + old.size() + 10)), old },
        { "record without its checksum", old,
            truncateRecord(static_cast<off_t>(recordHeaderSize + old.size() + entry.size())), old },
        { "record with a changed byte", old, flipRecordByte(recordHeaderSize + 50), old },
        { "record with a changed state", old, flipRecordByte(20), old },
        { "empty record", old, truncateRecord(0), old },
        // A save that failed in a window that still has the note, and could not cut back.
        { "failed save, half appended", old + part(30), markForRollback, old },
        { "failed save, nothing appended", old, markForRollback, old },
        { "failed save, another program appended after", old + part(30) + "other\n", markForRollback,
            old + part(30) + "other\n" },
        // Its bytes found on a line of their own after the user removed the lines before
        // them, the repair stopped before it wrote the rest: completed there, and only there.
        { "completion noted on its line, the lines before removed", part(30), markedToCompleteOnItsLine(0),
            entry },
        { "completion noted on its line, after another line", "title\n" + part(30),
            markedToCompleteOnItsLine(6), "title\n" + entry },
        { "completion noted on its line, a byte put before it", "x" + part(30), markedToCompleteOnItsLine(1),
            "x" + part(30) },
        { "completion noted on its line, moved again", "t\n" + part(30), markedToCompleteOnItsLine(0),
            "t\n" + part(30) },
    };
    for (const Opener& opener : openers) {
        for (const RepairCase& test : cases) {
            const ScratchDirectory scratch;
            writeFileBytes("MyNotes.txt", old);
            writeRecord();
            // A journal the save never touched keeps its change time: it is left alone.
            if (test.journal != old)
                writeFileBytes("MyNotes.txt", test.journal);
            if (test.changeRecord)
                test.changeRecord();
            EXPECT_EQ(failureOf(opener.open), "no error") << opener.name << ": " << test.state;
            EXPECT_EQ(fileBytes("MyNotes.txt"), test.expected) << opener.name << ": " << test.state;
            EXPECT_FALSE(hasPendingRecord()) << opener.name << ": " << test.state;
        }
    }
}

TEST(IntentRecord, ARecordLeftUnderAnotherDeviceOrInodeNumberIsAppliedOnlyToItsOwnJournal)
{
    // The same file system mounted anew (a stick plugged in again, a loop image attached to
    // another device, a btrfs subvolume after a reboot) gives the journal another device
    // number; FAT, exFAT and FUSE give it another inode number too, whenever the kernel
    // forgets it. The record the cut-short save left is under the old name. It is copied for
    // the journal that holds its entry's start, and stays for its own file, which may be
    // another one with the same bytes (a snapshot, a copy of the stick).
    struct Case {
        const char* state;
        bool otherInode;
        std::string journal;
        std::string expected;
    };
    // Two lines, so that the record keeps a whole anchor: the first entry of a new journal is
    // never taken over.
    const std::string old = ::old + "2012-6-15(friday)9:5  older entry\r\n";
    const std::string otherFile = ::old + "2012-6-15(friday)9:5  OLDER entry\r\n";
    const Case cases[] = {
        { "half appended", false, old + part(entry.size() / 2), old + entry },
        { "first byte appended", false, old + part(1), old + entry },
        // Another file with the same inode number on another file system: never touched.
        { "another journal, same length", false, otherFile + part(10), otherFile + part(10) },
        // Nothing of the entry reached this journal: nothing to tell it is the same file.
        { "nothing appended", false, old, old },
        { "the entry whole", false, old + entry, old + entry },
        // Under another inode number, the journal must end inside the entry.
        { "another inode, half appended", true, old + part(entry.size() / 2), old + entry },
        { "another inode, nothing appended", true, old, old },
        { "another inode, another journal", true, otherFile + part(40), otherFile + part(40) },
        { "another inode, the entry whole and more", true, old + entry + "more\n", old + entry + "more\n" },
        // The first entry of a new journal: too little before it to tell the file.
        { "a first entry, all but its last byte appended", false, "", "" },
        { "another inode, a first entry, all but its last byte appended", true, "", "" },
    };
    for (const Opener& opener : openers) {
        for (const Case& test : cases) {
            const ScratchDirectory scratch;
            const std::string before = test.journal.empty() ? std::string() : old;
            writeFileBytes("MyNotes.txt", before);
            writeRecord(before);
            const std::string record = fileBytes(recordPath());
            const std::string name = fs::path(recordPath()).filename().string();
            const std::string moved = fs::path(recordPath()).parent_path().string() + "/"
                + (test.otherInode ? name.substr(0, name.find('-')) + "-fffff"
                                   : "ffff" + name.substr(name.find('-')));
            fs::rename(recordPath(), moved);
            const std::string journal = test.journal.empty() ? part(entry.size() - 1) : test.journal;
            if (journal != old)
                writeFileBytes("MyNotes.txt", journal);
            EXPECT_EQ(failureOf(opener.open), "no error") << opener.name << ": " << test.state;
            EXPECT_EQ(fileBytes("MyNotes.txt"), test.expected.empty() ? journal : test.expected)
                << opener.name << ": " << test.state;
            EXPECT_FALSE(hasPendingRecord()) << opener.name << ": " << test.state;
            EXPECT_EQ(fileBytes(moved), record) << opener.name << ": " << test.state;
            // A view makes a record only to apply a copy: never for a journal with nothing to
            // complete, which would copy the other file's record again at every command.
            if (std::string(opener.name) == "view" && journal == fileBytes("MyNotes.txt")) {
                EXPECT_FALSE(fs::exists(recordPath())) << test.state;
            }
        }
    }
}

TEST(IntentRecord, ARecordThatIsNotOurOwnIsNeverAppliedDeniesSaveAndLetsViewShowTheJournal)
{
    const std::function<void()> plants[] = {
        [] { ASSERT_EQ(::chown(recordPath().c_str(), 65534, 65534), 0); },
        [] {
            std::filesystem::rename(recordPath(), "elsewhere");
            std::filesystem::create_symlink(std::filesystem::absolute("elsewhere"), recordPath());
        },
        [] { ASSERT_EQ(::chmod(std::filesystem::path(recordPath()).parent_path().c_str(), 0755), 0); },
        [] {
            ASSERT_EQ(::chown(std::filesystem::path(recordPath()).parent_path().c_str(), 65534, 65534), 0);
        },
    };
    const char* expected[] = { "Access denied", "no error" };
    for (const auto& plant : plants) {
        for (std::size_t opener = 0; opener < std::size(openers); ++opener) {
            const ScratchDirectory scratch;
            writeFileBytes("MyNotes.txt", old);
            writeRecord();
            plant();
            EXPECT_EQ(failureOf(openers[opener].open), expected[opener]) << openers[opener].name;
            EXPECT_EQ(fileBytes("MyNotes.txt"), old) << openers[opener].name;
        }
    }
}

TEST(IntentRecord, TheStateDirectoryIsMadeForItsOwnerOnlyWhereItIsMissing)
{
    const auto modeOf = [](const std::string& name) {
        struct stat status { };
        return ::lstat(name.c_str(), &status) == 0 ? status.st_mode & 07777 : 0U;
    };
    struct Case {
        const char* variable;
        std::string value;
        std::string expected; // below the scratch directory
    };
    const ScratchDirectory scratch;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "/";
    const std::string home = scratch.path() + "/home";
    const Case cases[] = {
        { "XDG_STATE_HOME", scratch.path() + "/missing/state", "missing/state/quillomat" },
        { "XDG_STATE_HOME", "relative/state", "home/.local/state/quillomat" },
        { "HOME", home, "home/.local/state/quillomat" },
    };
    for (const Case& test : cases) {
        fs::remove_all(scratch.path() + "/missing");
        fs::remove_all(home);
        fs::create_directory(home);
        ::setenv("HOME", home.c_str(), 1);
        if (std::string(test.variable) == "HOME")
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv(test.variable, test.value.c_str(), 1);
        writeFileBytes("MyNotes.txt", old);
        EXPECT_EQ(failureOf([] { JournalFile::openForAppend().appendEntry(entry); }), "no error")
            << test.value;
        EXPECT_EQ(modeOf(scratch.path() + "/" + test.expected), 0700U) << test.value;
        EXPECT_EQ(modeOf(scratch.path() + "/" + test.expected + "/.."), 0700U) << test.value;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entry) << test.value;
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(IntentRecord, ChecksumIsCrc32c)
{
    // The standard check value of CRC-32C, and the same value fed in two parts.
    EXPECT_EQ(IntentRecord::checksum("123456789"), 0xe3069283U);
    EXPECT_EQ(IntentRecord::checksum("6789", IntentRecord::checksum("12345")), 0xe3069283U);
    EXPECT_EQ(IntentRecord::checksum(""), 0U);
}

TEST(IntentRecord, ASaveLeavesNoRecordAndTheJournalExactlyAsAppended)
{
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    JournalFile::openForAppend().appendEntry(
        { "2012-6-15(friday)9:5  ", "new note\r\nof two lines", "\r\n" });
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entry);
    EXPECT_FALSE(hasPendingRecord());
    EXPECT_EQ(fileBytes(recordPath()), "");
}

} // namespace
