#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace journal {

// What a save is about to append, kept in a hidden file beside the journal for as long as the
// append is under way: the journal's length before it, the last bytes before that point (to
// recognise the same journal later), the whole entry and a checksum. It is on the disk before
// the first byte of the entry goes to the journal and removed once the entry is, so a record
// found by the next command means a save that did not finish: see JournalFile::open.
class IntentRecord {
public:
    // How many bytes before the entry's start the record keeps to recognise the journal.
    static constexpr std::size_t anchorSize = 64;

    // ".MyNotes.txt.intent" for "MyNotes.txt".
    static std::string nameFor(const std::string& journalName);

    // Writes the record, created 0600 and never over an existing file, then syncs it and its
    // directory.
    static void write(int directory, const std::string& name, off_t lengthBefore, std::string_view anchor,
        std::span<const std::string_view> entry);
    // After a failed save whose bytes could not be cut back: the next command should remove
    // them rather than complete them, since the note is still in the editor. Best effort.
    static void markForRollback(int directory, const std::string& name) noexcept;
    // Removes the record; with `sync`, the removal is on the disk on return. After a save that
    // went well there is no need: a record that comes back after a power cut finds its entry
    // whole, and the next command just removes it again.
    static void remove(int directory, const std::string& name, bool sync = true);

    // The record in the directory, if there is one. A record that is not a regular file of our
    // own is "Access denied": nobody else's record is ever applied to our journal.
    static std::optional<IntentRecord> read(int directory, const std::string& name);

    // False when the record's own write was cut short (the append had not started then).
    bool isWhole() const noexcept { return whole_; }
    bool wantsRollback() const noexcept { return rollback_; }
    off_t lengthBefore() const noexcept { return lengthBefore_; }
    const std::string& anchor() const noexcept { return anchor_; }
    const std::string& entry() const noexcept { return entry_; }

    // CRC-32C, to tell a record whose write was torn from a whole one.
    static std::uint32_t checksum(std::string_view bytes, std::uint32_t crc = 0) noexcept;

private:
    IntentRecord() = default;

    bool whole_ = false;
    bool rollback_ = false;
    off_t lengthBefore_ = 0;
    std::string anchor_;
    std::string entry_;
};

} // namespace journal
