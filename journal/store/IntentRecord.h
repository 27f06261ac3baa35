#pragma once

#include "journal/base/FileDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace journal {

// What a save is about to append to one journal file, kept in the user's own state directory
// (see StateDirectory) under a name made of the file's device and inode, so that every name
// of the file (a hard link, a symlink) finds the same record and no other user can plant,
// read or remove it. It holds the file's identity, its length before the entry, the last
// bytes before that point, the whole entry and checksums; it is on the disk before the first
// byte of the entry goes to the journal, and emptied once the entry is. A record with content
// found by the next command means a save that did not finish: see JournalFile.
//
// The file stays once made and is emptied rather than removed, so that a save needs no sync
// of the directory after the first one.
class IntentRecord {
public:
    // How many bytes before the entry's start the record keeps to recognise the journal.
    static constexpr std::size_t anchorSize = 64;

    // A journal's status as far as telling it was changed goes: any write, cut or rename of
    // the file moves its change time.
    struct State {
        std::uint64_t size = 0;
        std::int64_t changeSeconds = 0;
        std::int64_t changeNanoseconds = 0;

        static State of(const struct stat& file) noexcept;
        bool operator==(const State&) const = default;
    };

    // "<device>-<inode>" in hexadecimal.
    static std::string nameFor(const struct stat& journal);

    // The record for the journal, made empty (mode 0600) when `create`; without `create`,
    // nothing when there is none. Only a regular file of our own is ever used. Given the
    // journal's descriptor, a record that the same file left under another device number
    // (its file system mounted anew) is found too, when the journal holds the record's anchor
    // and a part of its entry.
    static std::optional<IntentRecord> open(const struct stat& journal, bool create, int journalFd = -1);

    // False when the record holds nothing: no save of this journal is unfinished.
    bool hasContent() const;
    // False for a copy of another device's record that was stopped before it was whole: its
    // first bytes go last. (A record that a save was stopped writing has them; its checksums
    // tell it torn.)
    bool isWhole() const;
    // Takes the record's exclusive flock: the user's own Quillomats exclude each other by it,
    // and nobody else can open the file to take it. False while another holds it.
    bool tryLock();

    // Reads and checks the record, streaming: false when it is torn (the append had not
    // begun then) or was written for another file.
    // `anyInode`: a record of another inode number is read too (see fromAnotherDevice).
    bool load(const struct stat& journal, bool anyInode = false);

    // Writes the record for an entry made of the pieces, and syncs it.
    void write(const struct stat& journal, std::string_view anchor, std::span<const std::string_view> entry);
    // After a failed save whose bytes could not be cut back: the next command removes them
    // rather than completes them while the journal stays as `journalNow`, since the note is
    // still in the editor. Best effort.
    void markFailed(const struct stat& journalNow) noexcept;
    // After a write whose bytes went further than the record says, found by the descriptor's
    // offset, or pending bytes found moved by a change before them: noted by the next mark
    // (markFailed, markToComplete, markWriteStart). `onItsLine`: found on a line of their own,
    // the anchor gone, so that the entry is looked for there, at a line's start, from then on.
    void entryWentTo(off_t start, bool onItsLine = false) noexcept;
    // Turns a failed save's record back into one to complete, and syncs it.
    void markToComplete();
    // Empties the record: the save is done. Not synced: a record that comes back after a
    // power cut finds its entry whole, or the journal changed since, and is dropped. False
    // when it could not be emptied.
    bool clear() noexcept;
    // Empties the record and syncs that, after a finished save. Best effort: the entry is
    // already safe.
    void clearDurably() noexcept;

    // Notes the time, right before our write to the journal begins, in the record: synced when
    // `durably` (before a repair's write), else left to the system (a save's, which must not
    // cost another sync; after a power cut that lost it, the record's own time counts).
    void markWriteStart(bool durably) noexcept;
    // Notes, right after our write to the journal reached the entry's end, that it did, and
    // the time. Left to the system like the start.
    void markWritten() noexcept;
    // Whether the journal's bytes were changed by someone else after the write of ours that
    // the record is for, which reached the entry's end: the journal's modification time is
    // later than the end noted by more than the clocks can account for. A change of the
    // journal's status alone (chmod, a hard link) leaves its modification time alone.
    bool journalChangedSince(const struct stat& journal) const;

    // After load(): whether the entry's first `present` bytes, a part of it, end where a kill
    // in our write leaves a part, and where removing the entry's last lines never does: inside
    // a line, not right before one of the entry's line breaks, in a write whose start was
    // noted and that was not marked finished, with more than the stamp.
    bool cutInsideALine(std::uint64_t present) const;

    // Where an entry's bytes were found, and whether on a line of their own rather than right
    // after the anchor.
    struct Place {
        off_t start = 0;
        bool onItsLine = false;
    };
    // After load(): where a failed save's bytes left pending are now, when the user changed
    // the journal before them (removed old lines to make room, fixed a typo) and nothing came
    // after them: exactly as many as were left are the journal's last bytes, after the anchor
    // or, more than the stamp, on a line of their own that they leave unfinished.
    // `afterAnchorOnly`: only right after the anchor, for another file (see fromAnotherDevice).
    std::optional<Place> pendingMoved(int journalFd, const struct stat& journal, bool afterAnchorOnly) const;
    // After load(): the same for a save killed in its write, whose count of bytes that went is
    // not known: the longest part of the entry, more than its stamp, that ends the journal
    // inside a line, but not right before a line break of the entry, right after the whole
    // anchor. A program appending without locking may be writing a line there that begins
    // with a date, or the stamp of a line typed by hand, never with our stamp and more.
    std::optional<off_t> cutShortMoved(int journalFd, const struct stat& journal) const;

    // After load().
    bool wantsRemoval() const noexcept { return remove_; }
    const State& state() const noexcept { return state_; }
    // The journal's length when the save looked at it.
    off_t lengthBefore() const noexcept { return lengthBefore_; }
    // Where the entry's first byte went: after the anchor, or after a line that another
    // program appended between the save's look at the journal and its write; or, for a failed
    // save's bytes left pending, where they are now that the user changed the journal before
    // them.
    off_t entryStart() const noexcept { return lengthBefore_ + static_cast<off_t>(displacement_); }
    // Where the anchor ends.
    off_t anchorEnd() const noexcept { return displacement_ < 0 ? entryStart() : lengthBefore_; }
    const std::string& anchor() const noexcept { return anchor_; }
    // Whether the entry's place was found on a line of its own after a change that removed
    // its anchor: the entry is then looked for there, at a line's start, instead of after the
    // anchor.
    bool onItsLine() const noexcept { return onItsLine_; }
    std::uint64_t entrySize() const noexcept { return entrySize_; }
    // Up to size bytes of the entry from offset; fewer only at its end.
    std::size_t readEntry(std::uint64_t offset, char* buffer, std::size_t size) const;
    // Appends the entry from offset to its end to the file with one write, which no other
    // writer's append can come into: the record is mapped rather than read, so the memory
    // used is the file system's cache, whatever the entry's size.
    void appendEntryAtOnce(int fd, std::uint64_t offset) const;

    // CRC-32C, to tell a record whose write was torn from a whole one.
    static std::uint32_t checksum(std::string_view bytes, std::uint32_t crc = 0) noexcept;

private:
    static std::optional<IntentRecord> openNamed(int directory, const std::string& name, bool create);
    // Whether the journal holds the record's anchor where the record says, and more after it.
    bool anchorIsIn(int journalFd, const struct stat& journal) const;
    // Writes this record's bytes to `copy`, as the record of `journal`, and syncs them.
    void copyTo(IntentRecord& copy, const struct stat& journal) const;
    // The fewest bytes of the entry that moved pending bytes or a moved part may be: its
    // stamp and one byte of the note.
    std::uint64_t leastMoved() const;
    static std::optional<IntentRecord> fromAnotherDevice(int directory, const std::string& path,
        const std::string& name, const struct stat& journal, int journalFd);

    explicit IntentRecord(FileDescriptor fd) noexcept
        : fd_(std::move(fd))
    {
    }

    FileDescriptor fd_;
    bool remove_ = false;
    bool written_ = false;
    bool onItsLine_ = false;
    State state_;
    off_t lengthBefore_ = 0;
    std::int32_t displacement_ = 0;
    std::string anchor_;
    std::uint64_t entrySize_ = 0;
    off_t entryOffset_ = 0;
    std::int64_t writeStart_ = 0;
};

} // namespace journal
