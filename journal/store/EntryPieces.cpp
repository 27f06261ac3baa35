#include "journal/store/EntryPieces.h"

#include "journal/base/SystemCalls.h"
#include "journal/store/IntentRecord.h"

#include <algorithm>
#include <string>

namespace journal::entry_pieces {

namespace {

    constexpr std::size_t chunkSize = 1 << 20;
    // A comparison starts small and doubles: most candidates differ within their first bytes.
    constexpr std::size_t firstChunkSize = 4 << 10;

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
    std::size_t chunk = firstChunkSize;
    for (const std::string_view piece : entry) {
        for (std::size_t done = 0; done < piece.size() && count > 0; chunk = std::min(chunk * 2, chunkSize)) {
            const auto want
                = static_cast<std::size_t>(std::min<std::uint64_t>({ chunk, piece.size() - done, count }));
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

bool fileHolds(int fd, off_t at, std::uint64_t count, const EntryReader& entry)
{
    std::string fileBytes;
    std::string entryBytes;
    std::size_t chunk = firstChunkSize;
    for (std::uint64_t done = 0; done < count; chunk = std::min(chunk * 2, chunkSize)) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, count - done));
        fileBytes.resize(want);
        entryBytes.resize(want);
        if (sys::readFully(fd, fileBytes.data(), want, at + static_cast<off_t>(done)) != want
            || entry(done, entryBytes.data(), want) != want
            || fileBytes.compare(0, want, entryBytes, 0, want) != 0)
            return false;
        done += want;
    }
    return true;
}

std::optional<off_t> partAtEnd(int fd, off_t from, std::uint64_t least, const EntryReader& entry,
    const std::function<bool(std::uint64_t count)>& accept)
{
    const off_t size = sys::fstat(fd).st_size;
    const off_t last = size - static_cast<off_t>(std::max<std::uint64_t>(least, 1));
    from = std::max<off_t>(from, 0);
    std::string head(64, '\0');
    head.resize(entry(0, head.data(), head.size()));
    // The journal's last bytes, read once: a candidate must end with the entry's bytes before
    // its own end, which most places tell without reading more.
    std::string tail(static_cast<std::size_t>(std::min<off_t>(4096, size)), '\0');
    tail.resize(sys::readFully(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())));
    std::string entryEnd(tail.size(), '\0');
    const auto endsLikeEntry = [&](std::uint64_t count) {
        const auto tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(tail.size(), count));
        return entry(count - tailSize, entryEnd.data(), tailSize) == tailSize
            && std::string_view(entryEnd).substr(0, tailSize)
            == std::string_view(tail).substr(tail.size() - tailSize);
    };
    // The window holds the byte before each place, which tells whether a line starts there,
    // and the entry's first bytes after it.
    std::string window;
    for (off_t top = from; top <= last;) {
        const off_t before = top > 0 ? top - 1 : 0;
        const off_t end = std::min<off_t>(last + 1, top + static_cast<off_t>(chunkSize));
        window.resize(static_cast<std::size_t>(end - before) + head.size());
        window.resize(sys::readFully(fd, window.data(), window.size(), before));
        for (off_t place = top; place < end; ++place) {
            const auto at = static_cast<std::size_t>(place - before);
            if (place > 0 && (at == 0 || at > window.size() || window[at - 1] != '\n'))
                continue;
            const auto count = static_cast<std::uint64_t>(size - place);
            const std::string_view first = std::string_view(head).substr(
                0, static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), count)));
            if (window.compare(at, first.size(), first) == 0 && accept(count) && endsLikeEntry(count)
                && fileHolds(fd, place, count, entry))
                return place;
        }
        top = end;
    }
    return std::nullopt;
}

} // namespace journal::entry_pieces
