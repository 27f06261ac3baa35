#include "journal/store/EntryPieces.h"

#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"
#include "journal/store/IntentRecord.h"

#include <algorithm>
#include <array>
#include <limits>
#include <random>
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

namespace {

    // The place that partAtEnd looks for, found by comparing each candidate byte by byte with
    // the entry until they differ: quadratic for a journal and a note made of the same lines.
    // Used only where hashes that agree turn out to belong to different bytes.
    std::optional<off_t> partAtEndByComparison(int fd, off_t from, std::uint64_t least,
        const EntryReader& entry, const std::function<bool(std::uint64_t count)>& accept)
    {
        const off_t size = sys::fstat(fd).st_size;
        const off_t last = size - static_cast<off_t>(std::max<std::uint64_t>(least, 1));
        from = std::max<off_t>(from, 0);
        std::string head(64, '\0');
        head.resize(entry(0, head.data(), head.size()));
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
                if (window.compare(at, first.size(), first) == 0 && accept(count)
                    && fileHolds(fd, place, count, entry))
                    return place;
            }
            top = end;
        }
        return std::nullopt;
    }

    // Polynomial hashes modulo the prime 2^61 - 1, with a base drawn once per process: nobody
    // can make a journal and a note whose different bytes hash the same for a base they do not
    // know.
    constexpr std::uint64_t modulus = (std::uint64_t { 1 } << 61) - 1;

    std::uint64_t multiply(std::uint64_t a, std::uint64_t b) noexcept
    {
        __extension__ using Wide = unsigned __int128;
        const Wide product = static_cast<Wide>(a) * b;
        const std::uint64_t folded
            = static_cast<std::uint64_t>(product & modulus) + static_cast<std::uint64_t>(product >> 61);
        return folded >= modulus ? folded - modulus : folded;
    }

    std::uint64_t add(std::uint64_t a, std::uint64_t b) noexcept
    {
        const std::uint64_t sum = a + b;
        return sum >= modulus ? sum - modulus : sum;
    }

    std::uint64_t hashBase()
    {
        static const std::uint64_t base = [] {
            std::random_device device;
            const std::uint64_t drawn = (std::uint64_t { device() } << 32) ^ device();
            return 256 + drawn % (modulus - 512);
        }();
        return base;
    }

    // A file's bytes read backwards from its end, a chunk at a time.
    class BackwardReader {
    public:
        explicit BackwardReader(int fd)
            : fd_(fd)
        {
        }
        // The byte at `at`; `at` never grows from one call to the next.
        char at(off_t at)
        {
            if (at < start_) {
                const off_t end = at + 1;
                start_ = std::max<off_t>(0, end - static_cast<off_t>(chunkSize));
                bytes_.resize(static_cast<std::size_t>(end - start_));
                if (sys::readFully(fd_, bytes_.data(), bytes_.size(), start_) != bytes_.size())
                    throw JournalError::fromErrno("pread", EIO);
            }
            return bytes_[static_cast<std::size_t>(at - start_)];
        }

    private:
        int fd_;
        std::string bytes_;
        off_t start_ = std::numeric_limits<off_t>::max();
    };

} // namespace

std::optional<off_t> partAtEnd(int fd, off_t from, std::uint64_t least, const EntryReader& entry,
    const std::function<bool(std::uint64_t count)>& accept)
{
    // A part of `count` bytes is the journal's last `count` bytes, and the entry's first. One
    // pass that reads the journal backwards from its end and the entry forwards, a byte more
    // of each at every step, keeps the hashes of both, so every candidate is looked at in the
    // time of one read of the part whatever the bytes. Only the longest candidates whose
    // hashes agree and that `accept` takes are then compared byte by byte.
    const off_t size = sys::fstat(fd).st_size;
    from = std::max<off_t>(from, 0);
    least = std::max<std::uint64_t>(least, 1);
    if (size - from < static_cast<off_t>(least))
        return std::nullopt;
    const auto most = static_cast<std::uint64_t>(size - from);
    const std::uint64_t base = hashBase();
    BackwardReader journal(fd);
    std::string entryBytes;
    std::uint64_t entryStart = 0;
    std::uint64_t entryHash = 0;
    std::uint64_t journalHash = 0;
    std::uint64_t power = 1;
    // The latest counts taken, which are the longest; more than any wrong hash could need.
    constexpr std::size_t kept = 16;
    std::array<std::uint64_t, kept> taken {};
    std::size_t takenCount = 0;
    for (std::uint64_t count = 1; count <= most; ++count) {
        if (count - 1 >= entryStart + entryBytes.size()) {
            entryStart += entryBytes.size();
            entryBytes.resize(chunkSize);
            entryBytes.resize(entry(entryStart, entryBytes.data(), entryBytes.size()));
            if (entryBytes.empty())
                break;
        }
        const off_t place = size - static_cast<off_t>(count);
        const auto journalByte = static_cast<unsigned char>(journal.at(place));
        const auto entryByte
            = static_cast<unsigned char>(entryBytes[static_cast<std::size_t>(count - 1 - entryStart)]);
        entryHash = add(multiply(entryHash, base), entryByte + 1U);
        journalHash = add(journalHash, multiply(journalByte + 1U, power));
        power = multiply(power, base);
        if (count >= least && entryHash == journalHash && (place == 0 || journal.at(place - 1) == '\n')
            && accept(count))
            taken[takenCount++ % kept] = count;
    }
    for (std::size_t back = 0; back < std::min(takenCount, kept); ++back) {
        const std::uint64_t count = taken[(takenCount - 1 - back) % kept];
        if (fileHolds(fd, size - static_cast<off_t>(count), count, entry))
            return size - static_cast<off_t>(count);
    }
    if (takenCount > 0)
        return partAtEndByComparison(fd, from, least, entry, accept);
    return std::nullopt;
}

} // namespace journal::entry_pieces
