#include "journal/store/FailedSave.h"

#include "journal/base/SystemCalls.h"
#include "journal/store/EntryPieces.h"

#include <sys/stat.h>

namespace journal {

using entry_pieces::checksumOf;
using entry_pieces::sizeOf;

namespace {

    struct Remembered {
        off_t start;
        std::uint64_t size;
        std::uint32_t checksum;
        std::uint64_t present;
    };

    // Only the window's thread saves.
    std::optional<Remembered> remembered;
    bool savedBefore = false;

    // The journal ends with the entry's first `count` bytes, right after a line break or at
    // its start: where they begin, or nothing. Only asked while the window knows they stayed:
    // once it cut them back itself, the journal's end may be an earlier save of the same note.
    std::optional<off_t> endsWithPart(int fd, std::span<const std::string_view> entry, std::uint64_t count)
    {
        const auto size = static_cast<std::uint64_t>(sys::fstat(fd).st_size);
        if (count == 0 || size < count)
            return std::nullopt;
        const auto start = static_cast<off_t>(size - count);
        char before = '\n';
        if (start > 0 && (sys::readFully(fd, &before, 1, start - 1) != 1 || before != '\n'))
            return std::nullopt;
        if (!entry_pieces::fileHolds(fd, start, entry, count))
            return std::nullopt;
        return start;
    }

} // namespace

void FailedSave::remember(
    off_t start, std::span<const std::string_view> entry, std::uint64_t present) noexcept
{
    remembered = Remembered { start, sizeOf(entry), checksumOf(entry), present };
}

void FailedSave::cutBack(off_t start) noexcept
{
    if (remembered && remembered->start == start)
        remembered->present = 0;
}

void FailedSave::forget() noexcept
{
    remembered.reset();
    savedBefore = true;
}

bool FailedSave::mayBeRetryOf(std::span<const std::string_view> entry) noexcept
{
    if (!remembered)
        return !savedBefore;
    return remembered->size == sizeOf(entry) && remembered->checksum == checksumOf(entry);
}

bool FailedSave::isInJournal(int fd, std::span<const std::string_view> entry)
{
    if (!remembered)
        return false;
    const Remembered& failed = *remembered;
    if (sizeOf(entry) != failed.size || checksumOf(entry) != failed.checksum)
        return false;
    const auto size = static_cast<std::uint64_t>(sys::fstat(fd).st_size);
    if (size >= static_cast<std::uint64_t>(failed.start) + failed.size
        && entry_pieces::fileHolds(fd, failed.start, entry, failed.size))
        return true;
    // A journal cut back to where the entry began may end with an earlier save of the same note.
    return failed.present == failed.size && size != static_cast<std::uint64_t>(failed.start)
        && endsWithPart(fd, entry, failed.size);
}

std::optional<FailedSave::Part> FailedSave::partAtEnd(int fd, std::span<const std::string_view> entry)
{
    if (!remembered)
        return std::nullopt;
    const Remembered& failed = *remembered;
    if (sizeOf(entry) != failed.size || checksumOf(entry) != failed.checksum)
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(sys::fstat(fd).st_size);
    const auto start = static_cast<std::uint64_t>(failed.start);
    if (size > start && size - start < failed.size
        && entry_pieces::fileHolds(fd, failed.start, entry, size - start))
        return Part { failed.start, size - start };
    if (failed.present > 0 && failed.present < failed.size && size != start) {
        if (const std::optional<off_t> moved = endsWithPart(fd, entry, failed.present))
            return Part { *moved, failed.present };
    }
    return std::nullopt;
}

} // namespace journal
