#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace journal {

// This process's last save that reported "Disk Full": where its entry began or would have
// begun, the entry's size and checksum, how much of it stayed in the journal, and whether
// this window cut that back itself. The window still has the note, and its user will press
// Save again; but meanwhile the entry may have been completed (another window's save
// completes whatever is pending, a record that could not be emptied is completed by the next
// command), and the record that told of it may be gone (dropped by a view, or by any change
// of the journal's status, or left behind with the old file by an editor that rewrote the
// journal, as one that removes old lines to make room does). The retry then finds the entry
// and appends nothing, or finds the part that stayed and completes it.
class FailedSave {
public:
    // `present`: how many of the entry's bytes stayed in the journal, when known.
    static void remember(
        off_t start, std::span<const std::string_view> entry, std::uint64_t present = 0) noexcept;
    // A command of this window cut back the failed bytes that began at `start`: nothing of
    // them stayed, so nothing in the journal is taken for them any more.
    static void cutBack(off_t start) noexcept;
    // Another try at completing the remembered entry that began at `start` failed: `present`
    // of its bytes are there now.
    static void stayed(off_t start, std::uint64_t present) noexcept;
    // After a save that reported success, or a retry that found its entry.
    static void forget() noexcept;
    // After a failed save that wrote nothing and emptied its record: nothing of it can turn up
    // in the journal, so an entry of the same note there is another save's.
    static void nothingStayed() noexcept;
    // Whether a save of this entry may be the retry of a failed save: this process's
    // remembered failure was of it, or this process has not yet saved anything (the failure
    // was another process's, started the same minute). A window that saved this entry before
    // and saves it again means it twice.
    static bool mayBeRetryOf(std::span<const std::string_view> entry) noexcept;
    // True when the remembered failure was of this entry, and the journal now holds exactly
    // that entry where it began, or, when some of it stayed, holds it whole on a line of its
    // own before that place (the user removed old lines to make room since, and programs may
    // have appended lines after it). Reads the journal a piece at a time.
    static bool isInJournal(int fd, std::span<const std::string_view> entry);

    struct Part {
        off_t start;
        std::uint64_t present;
        // Exactly the bytes this window knows it left: fewer or more of them may be another
        // window's, which then completed them or cut them back and saved something else.
        bool known;
        // The failed entry, which need not be the one being saved now.
        std::string_view entry;
    };
    // When a part of the failed entry stayed and the journal ends with it, where it began or
    // on a line of its own (the user removed old lines since), as many bytes as stayed or
    // more (another window's completion of them stopped further on): where that is and how
    // much. Its record lost, or dropped as not matching, the next save completes it rather
    // than glue an entry to it, whatever note it saves.
    static std::optional<Part> partAtEnd(int fd);
    // Whether a part of the failed entry may have stayed: partAtEnd has something to look for.
    static bool mayHavePart() noexcept;
};

} // namespace journal
