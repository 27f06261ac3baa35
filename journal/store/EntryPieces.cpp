#include "journal/store/EntryPieces.h"

#include "journal/base/SystemCalls.h"
#include "journal/store/IntentRecord.h"

#include <algorithm>
#include <string>

namespace journal::entry_pieces {

namespace {

    constexpr std::size_t chunkSize = 1 << 20;

} // namespace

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

bool fileHolds(int fd, off_t at, std::span<const std::string_view> entry, std::uint64_t count)
{
    std::string bytes;
    for (const std::string_view piece : entry) {
        for (std::size_t done = 0; done < piece.size() && count > 0;) {
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>({ chunkSize, piece.size() - done, count }));
            bytes.resize(want);
            if (sys::readFully(fd, bytes.data(), want, at) != want || piece.compare(done, want, bytes) != 0)
                return false;
            done += want;
            count -= want;
            at += static_cast<off_t>(want);
        }
    }
    return count == 0;
}

} // namespace journal::entry_pieces
