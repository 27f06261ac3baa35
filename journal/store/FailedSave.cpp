#include "journal/store/FailedSave.h"

#include "journal/base/SystemCalls.h"
#include "journal/store/IntentRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace journal {

namespace {

    struct Remembered {
        off_t start;
        std::uint64_t size;
        std::uint32_t checksum;
    };

    // Only the window's thread saves.
    std::optional<Remembered> remembered;
    bool savedBefore = false;

    constexpr std::size_t chunkSize = 1 << 20;

    std::uint64_t sizeOf(std::span<const std::string_view> entry) noexcept
    {
        std::uint64_t size = 0;
        for (const std::string_view piece : entry)
            size += piece.size();
        return size;
    }

    std::uint32_t checksumOf(std::span<const std::string_view> entry) noexcept
    {
        std::uint32_t crc = 0;
        for (const std::string_view piece : entry)
            crc = IntentRecord::checksum(piece, crc);
        return crc;
    }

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
    std::string bytes;
    off_t at = failed.start;
    for (const std::string_view piece : entry) {
        for (std::size_t done = 0; done < piece.size();) {
            const std::size_t want = std::min(chunkSize, piece.size() - done);
            bytes.resize(want);
            if (sys::readFully(fd, bytes.data(), want, at) != want || piece.compare(done, want, bytes) != 0)
                return false;
            done += want;
            at += static_cast<off_t>(want);
        }
    }
    return true;
}

} // namespace journal
