#pragma once

#include "journal/base/FileDescriptor.h"
#include "journal/read/FileBytes.h"
#include "journal/store/IntentRecord.h"
#include "journal/store/JournalLocation.h"
#include "journal/store/WriteLease.h"

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace journal {

inline constexpr const char* journalName = "MyNotes.txt";

// "MyNotes.txt" in the working directory, held by one command from its open to its end.
// While held, the file is locked against every other process that locks it (a second
// Quillomat, flock(1)); the lock and the descriptor go when the object does.
class JournalFile {
public:
    // How long an open waits for another holder of the lock before "Access denied".
    static constexpr std::chrono::milliseconds lockWait { 2000 };

    // Opens the journal to append to it, creating it empty (mode 0600) when it is missing. A
    // file that appears between the existence test and the create is opened, never emptied.
    // Both opens finish a save that an earlier command left unfinished before anything else.
    static JournalFile openForAppend();
    // Opens the journal to read it; a missing journal is created empty and wasCreated() says
    // there is nothing to read.
    static JournalFile openForReading();

    bool wasCreated() const noexcept { return created_; }

    // Appends one whole entry, made of the pieces in order, and waits until it is on the disk.
    // Whatever happens (a failure, a kill, a power cut), the entry ends up whole or absent,
    // once: on a failure here the bytes written are cut back when nobody else can be writing
    // and "Disk Full" is raised; where they cannot be cut they stay pending, and the next save
    // completes them (and appends nothing more when it saves the same entry). After a kill
    // the next open completes the entry.
    void appendEntry(std::span<const std::string_view> pieces);
    void appendEntry(std::initializer_list<std::string_view> pieces)
    {
        appendEntry(std::span<const std::string_view>(pieces.begin(), pieces.size()));
    }
    void appendEntry(std::string_view entry) { appendEntry({ entry }); }

    // The journal's bytes as they are now, to be read on demand after the command ends. The
    // lock goes: Quillomat only appends, so the bytes up to this length stay as they are
    // while other windows save.
    std::unique_ptr<FileBytes> releaseForReading() &&;

private:
    JournalFile(JournalLocation location, FileDescriptor fd, bool created, bool writable);
    static JournalFile open(bool forAppend);

    void lockAndFinishUnfinishedSave(bool forAppend);
    bool endsWithLineBreak() const;
    void repair(bool forAppend);
    // True when the journal ends with exactly these pieces from `start`.
    bool endsWith(off_t start, std::span<const std::string_view> entry) const;
    // How much of the record's entry the journal holds; finds where a save killed in its write
    // put its bytes after another program's lines, or where a failed save's pending bytes went
    // when the user changed the journal before them, and notes it in the record.
    // `moved`: set when the bytes were found where such a change moved them.
    std::optional<std::uint64_t> entryPresent(bool* moved = nullptr);
    // The same, after the anchor where the record says it is.
    std::optional<std::uint64_t> entryWhereNoted();
    bool completeEntry(std::uint64_t present);
    bool isPendingEntry(std::span<const std::string_view> entry) const;
    // Cuts back, under a lease, exactly the `present` bytes from `start` that this window's
    // failed save left at the journal's end; false where that is not safe or not allowed.
    bool cutFailedPart(off_t start, std::uint64_t present);
    void adoptPart(off_t start, std::uint64_t present, std::span<const std::string_view> entry);
    void rollBack(off_t lengthBefore, std::size_t written, std::span<const std::string_view> entry) noexcept;

    JournalLocation location_;
    FileDescriptor fd_;
    bool created_;
    bool writable_;
    std::optional<IntentRecord> record_;
    // A failed save's bytes that could not be cut back, and how many of them are there.
    std::optional<std::uint64_t> pending_;
    // Where a record's entry that this command's repair found whole at the journal's end
    // starts: a save whose failure could not be marked in the record left it so, and its
    // retry must not append the entry again.
    std::optional<off_t> wholeEntryAt_;
    // Held from a repair's look at a record to its end or, where a failed save's bytes stay
    // pending, to the end of the save that completes them.
    std::unique_ptr<WriteLease> lease_;
};

} // namespace journal
