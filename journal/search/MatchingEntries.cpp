#include "journal/search/MatchingEntries.h"

#include "journal/read/ByteSource.h"
#include "journal/read/EntryStamp.h"
#include "journal/read/RowScanner.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace journal {

namespace {

    // How much of the text around the matches is read at once: entries are found in the order
    // of the text, so one window serves the look back to an entry's start and the read on to its
    // end for most entries.
    constexpr std::size_t windowBytes = std::size_t { 1 } << 20;
    // How far a window reaches back before what was asked, for the look back of the next match.
    constexpr std::size_t windowBack = std::size_t { 16 } << 10;
    // How much one look, back or on, takes of the window.
    constexpr std::size_t pieceBytes = std::size_t { 64 } << 10;
    // The first piece of an entry read on: most entries are a line or two.
    constexpr std::size_t firstPieceBytes = 256;

    // Where the text after the last CR or LF of bytes starts, or 0 when there is none.
    std::size_t pastLastBreak(std::string_view bytes) noexcept
    {
        const auto past = [&bytes](char byte) -> std::size_t {
            const void* found = ::memrchr(bytes.data(), byte, bytes.size());
            return found == nullptr
                ? 0
                : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
        };
        return std::max(past('\n'), past('\r'));
    }

    // The bytes of a step read once for the search and the entries alike: the search reads
    // through this from the window, and only what lies outside it from the journal.
    class WindowedBytes final : public ByteSource {
    public:
        WindowedBytes(const ByteSource& source, std::string_view window, std::uint64_t windowStart)
            : source_(source)
            , window_(window)
            , windowStart_(windowStart)
        {
        }
        std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const override
        {
            if (offset < windowStart_ || offset - windowStart_ + size > window_.size())
                return source_.readAt(offset, buffer, size);
            return window_.copy(buffer, size, static_cast<std::size_t>(offset - windowStart_));
        }

    private:
        const ByteSource& source_;
        std::string_view window_;
        std::uint64_t windowStart_;
    };

} // namespace

MatchingEntries::MatchingEntries(JournalSearch search, std::uint64_t end, bool textComplete)
    : MatchingEntries(std::move(search), end, textComplete, Resume {})
{
}

MatchingEntries::MatchingEntries(JournalSearch search, std::uint64_t end, bool textComplete, Resume from)
    : search_(std::move(search))
    , end_(end)
    , complete_(textComplete)
    , resume_(from)
{
    done_ = resume_.searchFrom >= end_;
}

bool MatchingEntries::beginsEntry(std::string_view bytes) noexcept
{
    // Only a digit can begin a stamp, and most lines fail there.
    if (bytes.empty() || bytes.front() < '0' || bytes.front() > '9')
        return false;
    bytes = bytes.substr(0, maxStampBytes);
    bytes = bytes.substr(0, std::min(bytes.find('\n'), bytes.find('\r')));
    return entryStamp(bytes).has_value();
}

std::string_view MatchingEntries::bytes(const ByteSource& source, std::uint64_t from, std::uint64_t to)
{
    to = std::min(to, end_);
    if (from >= to)
        return {};
    if (from >= windowStart_ && to <= windowStart_ + window_.size())
        return std::string_view(window_).substr(from - windowStart_, to - from);
    const std::uint64_t start = from - std::min<std::uint64_t>(from, windowBack);
    const std::uint64_t stop = std::min(end_, std::max(to, start + windowBytes));
    window_.resize(stop - start);
    window_.resize(source.readAt(start, window_.data(), window_.size()));
    windowStart_ = start;
    // A file that shrank gives fewer bytes than asked.
    if (from - start >= window_.size())
        return {};
    return std::string_view(window_).substr(from - start, to - from);
}

std::uint64_t MatchingEntries::entryStart(const ByteSource& source, std::uint64_t at, std::uint64_t floor)
{
    // A line starts after an LF, and after a CR that no LF follows.
    // The look back starts small too, so that it stays inside the window read for the entries
    // before.
    std::size_t pieceSize = firstPieceBytes;
    for (std::uint64_t cursor = at; cursor > floor; pieceSize = std::min(pieceSize * 2, pieceBytes)) {
        const std::uint64_t low = cursor - std::min<std::uint64_t>(cursor - floor, pieceSize);
        const std::string_view piece = bytes(source, low, cursor + maxStampBytes);
        for (std::uint64_t p = std::min<std::uint64_t>(cursor, low + piece.size()); p > low; --p) {
            // Most bytes are neither: the breaks are looked for a block at a time.
            p = low + pastLastBreak(piece.substr(0, p - low));
            if (p == low)
                break;
            const char before = piece[p - 1 - low];
            const std::string_view line = piece.substr(p - low);
            if (before == '\r' && !line.empty() && line.front() == '\n')
                continue;
            if (beginsEntry(line))
                return p;
        }
        cursor = low;
    }
    return floor;
}

MatchingEntries::Scanned MatchingEntries::scanEntry(const ByteSource& source, std::uint64_t start)
{
    Scanned scanned;
    bool ended = false;
    std::uint64_t pieceStart = start;
    std::string_view piece;
    const auto onRow = [&](const RowScanner::Row& row) {
        if (ended || row.start >= end_)
            return;
        ++scanned.rows;
        if (row.lineBreak == RowScanner::Break::none || row.next >= end_)
            return;
        if (beginsEntry(piece.substr(std::min<std::uint64_t>(row.next - pieceStart, piece.size())))) {
            ended = true;
            scanned.end = row.next;
        }
    };
    // The scanner sees an entry's rows as the journal's index does: the entry starts a line.
    // It scans a piece whole, so the pieces start small, as most entries are, and grow.
    RowScanner scanner(start);
    std::size_t pieceSize = firstPieceBytes;
    for (std::uint64_t at = start; !ended && at < end_ && !scanner.ended();
         pieceSize = std::min(pieceSize * 2, pieceBytes)) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - at, pieceSize));
        // The piece reaches past what is scanned, for the stamp of a line that starts at its end.
        pieceStart = at;
        piece = bytes(source, at, at + size + maxStampBytes);
        const std::size_t scannedSize = std::min(piece.size(), size);
        if (scannedSize == 0)
            break;
        scanner.scan(piece.data(), scannedSize, onRow);
        at += scannedSize;
    }
    if (ended)
        return scanned;
    if (!complete_) {
        scanned.open = true;
        return scanned;
    }
    pieceStart = end_;
    piece = {};
    scanner.finish(onRow);
    scanned.end = end_;
    return scanned;
}

bool MatchingEntries::step(
    const ByteSource& source, std::uint64_t maxBytes, std::vector<Entry>& found, const std::stop_token& stop)
{
    if (done_)
        return true;
    const std::uint64_t from = resume_.searchFrom;
    const std::uint64_t to = from + std::min(end_ - from, std::max<std::uint64_t>(maxBytes, 1));
    // The step's bytes are read once: the search, the look back from its matches and the read on
    // to each entry's end take them from the same window.
    const std::uint64_t windowFrom
        = from - std::min<std::uint64_t>(from - std::min(from, resume_.entryFloor), windowBack);
    const std::string_view stepBytes = bytes(source, windowFrom, to + pieceBytes);
    const WindowedBytes windowed(source, stepBytes, windowFrom);
    const std::vector<JournalSearch::Match> matches = search_.matchesIn(windowed, end_, from, to, stop);
    if (stop.stop_requested())
        return false;
    for (const JournalSearch::Match& match : matches) {
        // Matches in an entry already given, and those the next step looks at, are passed by.
        if (match.offset < resume_.entryFloor || match.offset >= to)
            continue;
        const std::uint64_t start = entryStart(source, match.offset, resume_.entryFloor);
        const Scanned entry = scanEntry(source, start);
        if (entry.open) {
            resume_ = { start, start };
            done_ = true;
            return true;
        }
        found.push_back({ start, entry.end, entry.rows });
        resume_.entryFloor = entry.end;
    }
    resume_.searchFrom = std::max(to, resume_.entryFloor);
    done_ = resume_.searchFrom >= end_;
    return done_;
}

} // namespace journal
