#include "journal/store/FailedSave.h"

#include "journal/base/SystemCalls.h"
#include "journal/store/EntryPieces.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace journal {

using entry_pieces::checksumOf;
using entry_pieces::sizeOf;

namespace {

    constexpr std::size_t chunkSize = 1 << 20;
    // How far before the journal's end a whole failed entry is looked for: lines that
    // programs appended after it since the failure.
    constexpr std::uint64_t searchedAfterEntry = 64 << 20;

    struct Remembered {
        off_t start;
        std::uint64_t size;
        std::uint32_t checksum;
        std::uint64_t present;
        bool cut;
        // The entry's bytes while only a part of it stayed, so that it can be completed
        // whatever note is saved next.
        std::string bytes;
    };

    // Only the window's thread saves.
    std::optional<Remembered> remembered;
    bool savedBefore = false;

    // Whether the journal's latest line that begins like the entry, at or before `last` and no
    // further than `searchedAfterEntry` before the journal's end, holds the whole entry. Only
    // exactly the `stayed` bytes of the entry, then others, are what stayed of the failed one:
    // a line with more of them is another note that begins the same (another window's, longer),
    // and a line inside a whole entry (a note whose own lines begin like its entry) is part of it.
    bool holdsWholeAtOrBefore(
        int fd, std::span<const std::string_view> entry, off_t last, std::uint64_t stayed)
    {
        const std::uint64_t length = sizeOf(entry);
        const auto size = static_cast<std::uint64_t>(sys::fstat(fd).st_size);
        if (length == 0 || size < length)
            return false;
        const auto highest = std::min<std::uint64_t>(static_cast<std::uint64_t>(last), size - 1);
        std::uint64_t lowest = size - length > searchedAfterEntry ? size - length - searchedAfterEntry : 0;
        std::string head;
        for (const std::string_view piece : entry)
            head += piece.substr(0, 64 - head.size());
        std::string end;
        for (auto piece = entry.rbegin(); piece != entry.rend() && end.size() < 64; ++piece)
            end.insert(0, piece->substr(piece->size() - std::min(piece->size(), 64 - end.size())));
        std::string endThere(end.size(), '\0');
        // The entry's last bytes first, so that only a likely candidate is read whole.
        const auto wholeAt = [&](std::uint64_t place) {
            const auto endAt = static_cast<off_t>(place + length - end.size());
            return place + length <= size
                && sys::readFully(fd, endThere.data(), end.size(), endAt) == end.size() && endThere == end
                && entry_pieces::fileHolds(fd, static_cast<off_t>(place), entry, length);
        };
        // The latest line that holds exactly the bytes that stayed: it is what stayed of the
        // failed one, unless a whole entry that begins less than an entry's length before it
        // holds it.
        std::optional<std::uint64_t> notWhole;
        // A chunk at a time from the highest place down; the window holds the byte before each
        // place, which tells whether a line starts there, and the entry's first bytes after it.
        std::string window;
        for (std::uint64_t top = highest + 1; top > lowest;) {
            const std::uint64_t bottom = top - std::min<std::uint64_t>(chunkSize, top - lowest);
            const std::uint64_t from = bottom > 0 ? bottom - 1 : 0;
            window.resize(static_cast<std::size_t>(top - 1 - from + head.size()));
            window.resize(sys::readFully(fd, window.data(), window.size(), static_cast<off_t>(from)));
            for (std::uint64_t place = top; place-- > bottom;) {
                if (notWhole && place + length <= *notWhole)
                    return false;
                const std::size_t at = static_cast<std::size_t>(place - from);
                const bool lineStart = place == 0 || (at <= window.size() && window[at - 1] == '\n');
                if (!lineStart || window.compare(at, head.size(), head) != 0)
                    continue;
                if (wholeAt(place))
                    return true;
                if (!notWhole && entry_pieces::fileHolds(fd, static_cast<off_t>(place), entry, stayed)
                    && !entry_pieces::fileHolds(fd, static_cast<off_t>(place), entry, stayed + 1)) {
                    notWhole = place;
                    lowest = place + 1 > length ? place + 1 - length : 0;
                }
            }
            top = bottom;
        }
        return false;
    }

} // namespace

void FailedSave::remember(
    off_t start, std::span<const std::string_view> entry, std::uint64_t present) noexcept
{
    Remembered failed { start, sizeOf(entry), checksumOf(entry), present, false, {} };
    if (present > 0 && present < failed.size) {
        try {
            failed.bytes.reserve(static_cast<std::size_t>(failed.size));
            for (const std::string_view piece : entry)
                failed.bytes += piece;
        } catch (const std::bad_alloc&) {
            // The same note saved again still finds its part; another note is glued to it.
            failed.bytes.clear();
        }
    }
    remembered = std::move(failed);
}

void FailedSave::cutBack(off_t start) noexcept
{
    if (remembered && remembered->start == start) {
        remembered->present = 0;
        remembered->cut = true;
        remembered->bytes.clear();
    }
}

void FailedSave::stayed(off_t start, std::uint64_t present) noexcept
{
    if (remembered && !remembered->cut && remembered->start == start && present > 0
        && !remembered->bytes.empty())
        remembered->present = std::min(present, remembered->size);
}

void FailedSave::forget() noexcept
{
    remembered.reset();
    savedBefore = true;
}

void FailedSave::nothingStayed() noexcept { remembered.reset(); }

bool FailedSave::mayBeRetryOf(std::span<const std::string_view> entry) noexcept
{
    if (!remembered)
        return !savedBefore;
    return remembered->size == sizeOf(entry) && remembered->checksum == checksumOf(entry);
}

bool FailedSave::isInJournal(int fd, std::span<const std::string_view> entry)
{
    // Once the window cut its bytes back, whatever is there is another save's, maybe of
    // the same note.
    if (!remembered || remembered->cut)
        return false;
    const Remembered& failed = *remembered;
    if (sizeOf(entry) != failed.size || checksumOf(entry) != failed.checksum)
        return false;
    const auto size = static_cast<std::uint64_t>(sys::fstat(fd).st_size);
    if (size >= static_cast<std::uint64_t>(failed.start) + failed.size
        && entry_pieces::fileHolds(fd, failed.start, entry, failed.size))
        return true;
    // A journal cut back to where the entry began (by another window) may end with an
    // earlier save of the same note.
    return failed.present > 0 && size != static_cast<std::uint64_t>(failed.start)
        && holdsWholeAtOrBefore(fd, entry, failed.start, failed.present);
}

bool FailedSave::mayHavePart() noexcept
{
    return remembered && !remembered->cut && !remembered->bytes.empty();
}

std::optional<FailedSave::Part> FailedSave::partAtEnd(int fd)
{
    if (!mayHavePart())
        return std::nullopt;
    const Remembered& failed = *remembered;
    const std::string_view bytes = failed.bytes;
    const std::string_view entry[] = { bytes };
    const auto size = static_cast<std::uint64_t>(sys::fstat(fd).st_size);
    const auto start = static_cast<std::uint64_t>(failed.start);
    const entry_pieces::EntryReader read = [bytes](std::uint64_t offset, char* buffer, std::size_t count) {
        return bytes.copy(
            buffer, count, static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size())));
    };
    // More bytes than the window knows stayed come only from a completion of this very entry,
    // which goes on past a line break: ending with one, they are a whole entry of a note that
    // begins the same.
    const auto accept = [&](std::uint64_t count) {
        return count >= failed.present && count < failed.size
            && (count == failed.present || bytes[static_cast<std::size_t>(count) - 1] != '\n');
    };
    const auto part = [&](off_t place) {
        const std::uint64_t count = size - static_cast<std::uint64_t>(place);
        return Part { place, count, count == failed.present, bytes };
    };
    if (size > start && accept(size - start)
        && entry_pieces::fileHolds(fd, failed.start, entry, size - start))
        return part(failed.start);
    if (size == start || size < failed.present)
        return std::nullopt;
    // Exactly the bytes that stayed first: a completion makes a part longer at its end, never
    // at its start, and an entry before the part (a note whose first line is like an entry)
    // may be taken with it for a longer one.
    const auto known = static_cast<off_t>(size - failed.present);
    const auto exactly = [&](std::uint64_t count) { return count == failed.present && accept(count); };
    if (failed.present > 0 && entry_pieces::partAtEnd(fd, known, failed.present, read, exactly))
        return part(known);
    const auto from = static_cast<off_t>(size) - static_cast<off_t>(failed.size) + 1;
    if (const std::optional<off_t> moved = entry_pieces::partAtEnd(fd, from, failed.present, read, accept))
        return part(*moved);
    return std::nullopt;
}

} // namespace journal
