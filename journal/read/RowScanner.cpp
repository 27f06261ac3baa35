#include "journal/read/RowScanner.h"

#include <algorithm>

namespace journal {

namespace {

    bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

std::uint64_t RowScanner::cutPoint(const char* data) const noexcept
{
    // The cut is never before the piece (rows are cut as soon as a piece shows they must
    // be), so only the three bytes before it may come from the previous piece.
    const auto byteAt = [&](std::uint64_t offset) {
        return offset >= pieceStart_ ? data[offset - pieceStart_] : tail_[3 - (pieceStart_ - offset)];
    };
    const std::uint64_t limit = rowStart_ + JournalRows::maxRowBytes;
    // Never split a UTF-8 sequence; a run of stray continuation bytes is cut anyway.
    for (std::uint64_t cut = limit; cut + 3 >= limit; --cut) {
        if (!isContinuationByte(byteAt(cut)))
            return cut;
    }
    return limit;
}

void RowScanner::keepTail(const char* data, std::size_t size) noexcept
{
    const auto kept = static_cast<std::ptrdiff_t>(std::min<std::size_t>(size, tail_.size()));
    std::copy(tail_.begin() + kept, tail_.end(), tail_.begin());
    std::copy(data + size - kept, data + size, tail_.end() - kept);
}

} // namespace journal
