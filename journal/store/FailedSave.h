#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <span>
#include <string_view>

namespace journal {

// This process's last save that reported "Disk Full" but left its entry in the journal, to be
// completed later: which file, where the entry began, and its size and checksum. The window
// still has the note, and its user will press Save again; but another window of the same user
// may complete the entry first (its own save completes whatever is pending) and drop the
// record. The retry then finds the entry where it began and appends nothing.
class FailedSave {
public:
    static void remember(
        const struct stat& journal, off_t start, std::span<const std::string_view> entry) noexcept;
    static void forget() noexcept;
    // True when the remembered failure was of this entry in this journal, and the journal now
    // holds exactly that entry where it began. Reads the journal a piece at a time.
    static bool isInJournal(int fd, std::span<const std::string_view> entry);
};

} // namespace journal
