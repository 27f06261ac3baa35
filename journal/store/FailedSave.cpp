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
    };

    // Only the window's thread saves.
    std::optional<Remembered> remembered;
    bool savedBefore = false;

} // namespace

void FailedSave::remember(off_t start, std::span<const std::string_view> entry) noexcept
{
    remembered = Remembered { start, sizeOf(entry), checksumOf(entry) };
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
    const struct stat journal = sys::fstat(fd);
    const Remembered& failed = *remembered;
    if (sizeOf(entry) != failed.size
        || static_cast<std::uint64_t>(journal.st_size)
            < static_cast<std::uint64_t>(failed.start) + failed.size
        || checksumOf(entry) != failed.checksum)
        return false;
    return entry_pieces::fileHolds(fd, failed.start, entry, failed.size);
}

std::optional<FailedSave::Part> FailedSave::partAtEnd(int fd, std::span<const std::string_view> entry)
{
    if (!remembered)
        return std::nullopt;
    const Remembered& failed = *remembered;
    const auto size = static_cast<std::uint64_t>(sys::fstat(fd).st_size);
    const auto start = static_cast<std::uint64_t>(failed.start);
    if (size <= start || size - start >= failed.size || sizeOf(entry) != failed.size
        || checksumOf(entry) != failed.checksum
        || !entry_pieces::fileHolds(fd, failed.start, entry, size - start))
        return std::nullopt;
    return Part { failed.start, size - start };
}

} // namespace journal
