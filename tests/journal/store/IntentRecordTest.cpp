// A save that did not finish, as the next command finds it: the record of what was being
// appended and the journal in every state a kill, a crash or a power cut can leave. Every open
// (for Save and for view) must leave the entry whole or absent and remove the record, and must
// leave alone whatever it cannot prove to be the unfinished entry.
#include "journal/store/IntentRecord.h"
#include "journal/base/FileDescriptor.h"
#include "journal/base/JournalError.h"
#include "journal/store/JournalFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using journal::IntentRecord;
using journal::JournalFile;

namespace {

const std::string old = "2012-6-15(friday)9:5  old entry\r\n";
const std::string entry = "2012-6-15(friday)9:5  new note\r\nof two lines\r\n";
const std::string recordName = ".MyNotes.txt.intent";

// The record a save of `entry` after `old` writes before its append.
void writeRecord()
{
    const journal::FileDescriptor directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string_view pieces[]
        = { std::string_view(entry).substr(0, 22), std::string_view(entry).substr(22) };
    IntentRecord::write(directory.get(), recordName, static_cast<off_t>(old.size()), old, pieces);
}

void markForRollback()
{
    const journal::FileDescriptor directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    IntentRecord::markForRollback(directory.get(), recordName);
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
        = [](off_t length) { return [length] { ::truncate(recordName.c_str(), length); }; };
    const auto flipRecordByte = [](off_t at) {
        return [at] {
            std::string bytes = fileBytes(recordName);
            bytes[static_cast<std::size_t>(at)] ^= 1;
            writeFileBytes(recordName, bytes);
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
        { "record cut inside the entry", old, truncateRecord(static_cast<off_t>(40 + old.size() + 10)), old },
        { "record without its checksum", old,
            truncateRecord(static_cast<off_t>(40 + old.size() + entry.size())), old },
        { "record with a changed byte", old, flipRecordByte(50), old },
        { "empty record", old, truncateRecord(0), old },
        // A save that failed in a window that still has the note, and could not cut back.
        { "failed save, half appended", old + part(30), markForRollback, old },
        { "failed save, nothing appended", old, markForRollback, old },
        { "failed save, another program appended after", old + part(30) + "other\n", markForRollback,
            old + part(30) + "other\n" },
    };
    for (const Opener& opener : openers) {
        for (const RepairCase& test : cases) {
            const ScratchDirectory scratch;
            writeFileBytes("MyNotes.txt", old);
            writeRecord();
            writeFileBytes("MyNotes.txt", test.journal);
            if (test.changeRecord)
                test.changeRecord();
            EXPECT_EQ(failureOf(opener.open), "no error") << opener.name << ": " << test.state;
            EXPECT_EQ(fileBytes("MyNotes.txt"), test.expected) << opener.name << ": " << test.state;
            EXPECT_FALSE(std::filesystem::exists(recordName)) << opener.name << ": " << test.state;
        }
    }
}

TEST(IntentRecord, ARecordThatIsNotOurOwnIsNeverAppliedAndDeniesAccess)
{
    const std::function<void()> plants[] = {
        [] { ASSERT_EQ(::chown(recordName.c_str(), 65534, 65534), 0); },
        [] {
            std::filesystem::rename(recordName, "elsewhere");
            std::filesystem::create_symlink("elsewhere", recordName);
        },
    };
    for (const auto& plant : plants) {
        for (const Opener& opener : openers) {
            const ScratchDirectory scratch;
            writeFileBytes("MyNotes.txt", old);
            writeRecord();
            plant();
            EXPECT_EQ(failureOf(opener.open), "Access denied") << opener.name;
            EXPECT_EQ(fileBytes("MyNotes.txt"), old) << opener.name;
        }
    }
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
    EXPECT_FALSE(std::filesystem::exists(recordName));
}

} // namespace
