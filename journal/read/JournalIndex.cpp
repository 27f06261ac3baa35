#include "journal/read/JournalIndex.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace journal {

namespace {

    // Blocks of typical entries are a few kB; a block of long rows (up to a MB) is scanned
    // again for its row starts, but only the row asked for is read again for its bytes.
    constexpr std::size_t heldBlockBytes = std::size_t { 64 } * 1024;
    constexpr std::size_t recentBlocks = 32;

    std::string_view breakText(RowScanner::Break kind)
    {
        switch (kind) {
        case RowScanner::Break::lf:
            return "\n";
        case RowScanner::Break::cr:
            return "\r";
        case RowScanner::Break::crLf:
            return "\r\n";
        case RowScanner::Break::none:
            break;
        }
        return {};
    }

} // namespace

JournalIndex::JournalIndex(std::unique_ptr<ByteSource> source)
    : source_(std::move(source))
{
}

bool JournalIndex::loadSome(std::size_t maxBytes)
{
    if (complete())
        return true;
    if (!slice_)
        slice_ = std::make_unique_for_overwrite<char[]>(sliceBytes);
    std::uint64_t sliceStart = 0;
    const auto count = [&](const RowScanner::Row& row) {
        noteRow(row, sliceStart);
        countRow(row);
    };
    while (maxBytes > 0 && !complete()) {
        const std::size_t wanted = std::min(maxBytes, sliceBytes);
        sliceStart = scanner_.scanned();
        const std::size_t got = source_->readAt(sliceStart, slice_.get(), wanted);
        scanner_.scan(slice_.get(), got, count);
        endedByCtrlZ_ = scanner_.ended();
        carryRowStart(sliceStart, got);
        if (got < wanted && !scanner_.ended())
            scanner_.finish(count);
        maxBytes -= wanted;
    }
    entries_.countRows(rows_);
    if (complete())
        slice_.reset();
    return complete();
}

EntryBlocks::Packed JournalIndex::carriedStamp(const RowScanner::Row& row, std::uint64_t sliceStart) const
{
    // The row began in an earlier slice: its first bytes were carried over, and the rest of
    // its stamp, if any, begins this slice.
    const auto size
        = static_cast<std::size_t>(std::min<std::uint64_t>(row.contentEnd - row.start, maxStampBytes));
    std::array<char, maxStampBytes> prefix; // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::size_t have = 0;
    if (row.start == carriedStart_) {
        have = std::min(carriedSize_, size);
        std::copy_n(carried_.begin(), have, prefix.begin());
        if (have < size && carriedStart_ + have == sliceStart) {
            std::copy_n(slice_.get(), size - have, prefix.begin() + static_cast<std::ptrdiff_t>(have));
            have = size;
        }
    } else {
        have = source_->readAt(row.start, prefix.data(), size);
    }
    return packedEntryStamp({ prefix.data(), have });
}

void JournalIndex::carryRowStart(std::uint64_t sliceStart, std::size_t sliceSize)
{
    const std::uint64_t pending = scanner_.rowStart();
    const std::uint64_t sliceEnd = sliceStart + sliceSize;
    if (pending >= sliceStart) {
        carriedStart_ = pending;
        carriedSize_ = static_cast<std::size_t>(std::min<std::uint64_t>(sliceEnd - pending, maxStampBytes));
        std::copy_n(slice_.get() + (pending - sliceStart), carriedSize_, carried_.begin());
    } else if (pending == carriedStart_ && carriedStart_ + carriedSize_ == sliceStart) {
        // A row longer than a slice: its first bytes grow by what this slice holds of them.
        const std::size_t more = std::min<std::size_t>(maxStampBytes - carriedSize_, sliceSize);
        std::copy_n(slice_.get(), more, carried_.begin() + static_cast<std::ptrdiff_t>(carriedSize_));
        carriedSize_ += more;
    }
}

bool JournalIndex::resumeAfterGrowth()
{
    if (!complete() || endedByCtrlZ_)
        return false;
    // The last row ended at the text's end and may go on now. The rows from the start of the
    // last block of entries are counted again, so that the block's stamps are those of its
    // rows as they now stand; a block of entries is a whole number of the index's blocks.
    const std::size_t keep
        = rows_ == 0 ? 0 : (rows_ - 1) / EntryBlocks::rowsPerBlock * EntryBlocks::rowsPerBlock;
    const std::uint64_t from = rowStart(keep);
    nextStartsLine_ = keep == 0 || !lineBreak(keep - 1).empty();
    rows_ = keep;
    blockStarts_.resize(keep / rowsPerBlock + 1);
    entries_.truncate(keep);
    recent_.clear();
    scanner_ = RowScanner(from);
    carriedStart_ = from;
    carriedSize_ = 0;
    return true;
}

bool JournalIndex::loadFor(std::chrono::microseconds budget)
{
    const auto start = std::chrono::steady_clock::now();
    while (!loadSome(sliceBytes) && std::chrono::steady_clock::now() - start < budget) { }
    return complete();
}

std::unique_ptr<JournalIndex::Block> JournalIndex::readBlock(std::size_t index, std::size_t rows) const
{
    auto result = std::make_unique<Block>();
    Block& read = *result;
    read.index = index;
    read.start = blockStarts_[index];
    const std::uint64_t end = index + 1 < blockStarts_.size() ? blockStarts_[index + 1] : textEnd();
    const auto size = static_cast<std::size_t>(end - read.start);
    read.rows.reserve(rows);
    read.holdsBytes = size <= heldBlockBytes;

    // The block is scanned as the load scanned it; if the file changed since, the rows found
    // are whatever the bytes read now make, no more than were counted.
    RowScanner scanner(read.start);
    const auto keep = [&](const RowScanner::Row& row) {
        if (read.rows.size() < rows)
            read.rows.push_back({ static_cast<std::uint32_t>(row.start - read.start),
                static_cast<std::uint32_t>(row.contentEnd - read.start), row.lineBreak });
    };
    if (read.holdsBytes) {
        read.bytes.resize(size);
        read.bytes.resize(source_->readAt(read.start, read.bytes.data(), size));
        scanner.scan(read.bytes.data(), read.bytes.size(), keep);
    } else {
        const auto piece = std::make_unique_for_overwrite<char[]>(heldBlockBytes);
        while (scanner.scanned() < end && !scanner.ended()) {
            const auto wanted
                = static_cast<std::size_t>(std::min<std::uint64_t>(heldBlockBytes, end - scanner.scanned()));
            const std::size_t got = source_->readAt(scanner.scanned(), piece.get(), wanted);
            scanner.scan(piece.get(), got, keep);
            if (got < wanted)
                break;
        }
    }
    // The block ends where a row starts, so what waits at its end (a CR, a row cut at the
    // block's end) is its last row; past the file's end, rows are empty.
    scanner.finish(keep);
    const auto scannedEnd = static_cast<std::uint32_t>(scanner.scanned() - read.start);
    read.rows.resize(rows, RowSpan { scannedEnd, scannedEnd, RowScanner::Break::none });
    return result;
}

const JournalIndex::Block& JournalIndex::block(std::size_t index) const
{
    const std::size_t rows = std::min(rowsPerBlock, rows_ - index * rowsPerBlock);
    const auto found = std::find_if(recent_.begin(), recent_.end(),
        [index](const std::unique_ptr<Block>& b) { return b->index == index; });
    if (found != recent_.end()) {
        std::rotate(recent_.begin(), found, std::next(found));
        // The last block gains rows while the load goes on: read it again then.
        if (recent_.front()->rows.size() == rows)
            return *recent_.front();
        recent_.erase(recent_.begin());
    }
    if (recent_.size() == recentBlocks)
        recent_.pop_back();
    recent_.insert(recent_.begin(), readBlock(index, rows));
    return *recent_.front();
}

const JournalIndex::RowSpan& JournalIndex::span(std::size_t index, const Block** owner) const
{
    *owner = &block(index / rowsPerBlock);
    return (*owner)->rows[index % rowsPerBlock];
}

std::string JournalIndex::row(std::size_t index) const
{
    if (index >= rows_)
        return {};
    const Block* owner = nullptr;
    const RowSpan& found = span(index, &owner);
    const std::size_t size = found.contentEnd - found.start;
    if (owner->holdsBytes)
        return owner->bytes.substr(found.start, size);
    std::string bytes(size, '\0');
    bytes.resize(source_->readAt(owner->start + found.start, bytes.data(), size));
    // Rewritten since the block was scanned: a row never holds a line break or the text's end.
    bytes.resize(std::min(bytes.find_first_of("\r\n\x1a"), bytes.size()));
    return bytes;
}

std::string JournalIndex::rowPrefix(std::size_t index, std::size_t maxBytes) const
{
    if (index >= rows_)
        return {};
    const Block* owner = nullptr;
    const RowSpan& found = span(index, &owner);
    const std::size_t size = std::min<std::size_t>(found.contentEnd - found.start, maxBytes);
    if (owner->holdsBytes)
        return owner->bytes.substr(found.start, size);
    std::string bytes(size, '\0');
    bytes.resize(source_->readAt(owner->start + found.start, bytes.data(), size));
    bytes.resize(std::min(bytes.find_first_of("\r\n\x1a"), bytes.size()));
    return bytes;
}

std::string_view JournalIndex::lineBreak(std::size_t index) const
{
    if (index >= rows_)
        return {};
    const Block* owner = nullptr;
    return breakText(span(index, &owner).lineBreak);
}

std::uint64_t JournalIndex::rowStart(std::size_t index) const
{
    if (index >= rows_)
        return textEnd();
    const Block* owner = nullptr;
    const RowSpan& found = span(index, &owner);
    return owner->start + found.start;
}

JournalIndex::RowPosition JournalIndex::rowAt(std::uint64_t offset) const
{
    if (rows_ == 0)
        return { 0, 0 };
    offset = std::min(offset, textEnd());
    const std::size_t blocks = (rows_ + rowsPerBlock - 1) / rowsPerBlock;
    const auto after = std::upper_bound(
        blockStarts_.begin(), blockStarts_.begin() + static_cast<std::ptrdiff_t>(blocks), offset);
    const auto index = static_cast<std::size_t>(after - blockStarts_.begin() - 1);
    const Block& found = block(index);
    const auto inBlock = static_cast<std::uint32_t>(offset - found.start);
    const auto rowAfter = std::upper_bound(found.rows.begin(), found.rows.end(), inBlock,
        [](std::uint32_t at, const RowSpan& span) { return at < span.start; });
    const auto row = static_cast<std::size_t>(std::max<std::ptrdiff_t>(rowAfter - found.rows.begin() - 1, 0));
    return { index * rowsPerBlock + row, static_cast<std::size_t>(inBlock - found.rows[row].start) };
}

std::size_t JournalIndex::indexBytes() const noexcept
{
    std::size_t bytes
        = blockStarts_.size() * sizeof(std::uint64_t) + (slice_ ? sliceBytes : 0) + entries_.memoryBytes();
    for (const auto& b : recent_)
        bytes += sizeof(Block) + b->rows.capacity() * sizeof(RowSpan) + b->bytes.capacity();
    return bytes;
}

} // namespace journal
