#pragma once

#include "journal/read/JournalRows.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace journal {

// Splits a text handed over in consecutive pieces into the rows JournalLines makes of it
// whole: a CR LF, a lone CR or a lone LF ends a row, a line longer than maxRowBytes is cut
// at a character boundary, and the first Ctrl-Z (0x1A) ends the text. Each piece is
// looked at once, byte by byte, for the three bytes together; a row is given out only once
// its bytes and its line break are settled, so a piece may end anywhere: inside a CR LF,
// a UTF-8 sequence or a long row.
class RowScanner {
public:
    enum class Break : std::uint8_t { none, lf, cr, crLf };
    struct Row {
        std::uint64_t start;
        std::uint64_t contentEnd; // where the line break (if any) starts
        std::uint64_t next; // where the next row starts
        Break lineBreak;
    };

    // Scans a text from an offset where a row starts.
    explicit RowScanner(std::uint64_t rowStart = 0) noexcept
        : rowStart_(rowStart)
        , scanned_(rowStart)
    {
    }

    // Scans the size bytes that follow scanned(), calling onRow(const Row&) for each row
    // that they settle. A Ctrl-Z ends the text there: the last row is given and ended()
    // becomes true; nothing after it is looked at.
    template <typename OnRow> void scan(const char* data, std::size_t size, OnRow&& onRow);
    // The text ends at scanned(): gives the rows that were waiting for more bytes.
    template <typename OnRow> void finish(OnRow&& onRow);

    bool ended() const noexcept { return ended_; }
    // Where the next piece starts; once ended(), where the text ends.
    std::uint64_t scanned() const noexcept { return scanned_; }
    // Where the first row not given yet starts; once ended(), where the text ends.
    std::uint64_t rowStart() const noexcept { return rowStart_; }

private:
    template <typename OnRow>
    void endRow(std::uint64_t contentEnd, std::uint64_t next, Break kind, OnRow& onRow)
    {
        onRow(Row { rowStart_, contentEnd, next, kind });
        rowStart_ = next;
    }
    // Gives the rows cut off a line whose content is known to reach contentEnd.
    template <typename OnRow> void cutRows(std::uint64_t contentEnd, const char* data, OnRow& onRow)
    {
        while (contentEnd - rowStart_ > JournalRows::maxRowBytes) {
            const std::uint64_t cut = cutPoint(data);
            endRow(cut, cut, Break::none, onRow);
        }
    }
    std::uint64_t cutPoint(const char* data) const noexcept;
    void keepTail(const char* data, std::size_t size) noexcept;
    static bool isSpecial(char byte) noexcept { return byte == '\n' || byte == '\r' || byte == '\x1a'; }
#if defined(__SSE2__)
    // One bit per byte of the 64 at data that is a CR, an LF or a Ctrl-Z.
    [[gnu::always_inline]] static std::uint64_t specialBytes(const char* data) noexcept
    {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i eof = _mm_set1_epi8('\x1a');
        const auto part = [&](int at) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the intrinsic's type.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i hits
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                    _mm_cmpeq_epi8(bytes, eof));
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hits)));
        };
        return part(0) | part(16) << 16 | part(32) << 32 | part(48) << 48;
    }
#endif

    std::uint64_t rowStart_;
    std::uint64_t scanned_;
    // Where the piece being scanned starts, and the three bytes before it: a cut looks up to
    // three bytes back for the start of a character.
    std::uint64_t pieceStart_ = 0;
    std::array<char, 3> tail_ {};
    // A CR ended the last piece: whether an LF follows decides its line break.
    bool pendingCr_ = false;
    bool ended_ = false;
};

template <typename OnRow> void RowScanner::scan(const char* data, std::size_t size, OnRow&& onRow)
{
    if (ended_ || size == 0)
        return;
    pieceStart_ = scanned_;
    std::size_t i = 0;
    if (pendingCr_) {
        pendingCr_ = false;
        const std::uint64_t cr = scanned_ - 1;
        if (data[0] == '\n') {
            endRow(cr, cr + 2, Break::crLf, onRow);
            i = 1;
        } else {
            endRow(cr, cr + 1, Break::cr, onRow);
        }
    }
    // The rarer ends: a Ctrl-Z, a lone CR, a CR at the end of the piece.
    const auto lastOfLine = [&](std::size_t at, std::uint64_t offset) {
        if (data[at] == '\x1a') {
            endRow(offset, offset, Break::none, onRow);
            ended_ = true;
            scanned_ = offset;
            return false;
        }
        if (at + 1 == size)
            pendingCr_ = true;
        else
            endRow(offset, offset + 1, Break::cr, onRow);
        return true;
    };
    // Handles the special byte at data[at], and the LF after it when it is a CR LF.
    enum class Handled { alone, withNext, textEnd };
    const auto special = [&](std::size_t at) __attribute__((always_inline))
    {
        const std::uint64_t offset = pieceStart_ + at;
        if (offset < rowStart_)
            return Handled::alone; // the LF of a CR LF given with the previous piece
        if (offset - rowStart_ > JournalRows::maxRowBytes)
            cutRows(offset, data, onRow);
        // CR LF and LF first: nearly every line ends so.
        if (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n') {
            endRow(offset, offset + 2, Break::crLf, onRow);
            return Handled::withNext;
        }
        if (data[at] == '\n') {
            endRow(offset, offset + 1, Break::lf, onRow);
            return Handled::alone;
        }
        return lastOfLine(at, offset) ? Handled::alone : Handled::textEnd;
    };
#if defined(__SSE2__)
    for (; i + 64 <= size; i += 64) {
        for (std::uint64_t hits = specialBytes(data + i); hits != 0; hits &= hits - 1) {
            const int bit = std::countr_zero(hits);
            const Handled handled = special(i + static_cast<std::size_t>(bit));
            if (handled == Handled::textEnd)
                return;
            if (handled == Handled::withNext && bit < 63)
                hits &= ~(std::uint64_t { 2 } << bit);
        }
    }
#endif
    for (; i < size; ++i) {
        if (isSpecial(data[i]) && special(i) == Handled::textEnd)
            return;
    }
    if (!pendingCr_)
        cutRows(pieceStart_ + size, data, onRow);
    keepTail(data, size);
    scanned_ += size;
}

template <typename OnRow> void RowScanner::finish(OnRow&& onRow)
{
    if (ended_)
        return;
    if (pendingCr_) {
        pendingCr_ = false;
        endRow(scanned_ - 1, scanned_, Break::cr, onRow);
    }
    endRow(scanned_, scanned_, Break::none, onRow);
    ended_ = true;
}

} // namespace journal
