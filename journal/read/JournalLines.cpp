#include "journal/read/JournalLines.h"

#include <algorithm>
#include <cstring>

namespace journal {

namespace {

    bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

JournalLines::JournalLines(std::string text)
    : text_(std::move(text))
{
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    // Typical entries are some dozens of bytes long; reserving for that avoids regrowing the
    // index (and briefly holding it twice) on large journals.
    starts_.reserve(text_.size() / 48 + 1);

    // Adds the rows of a line of content [from, to) that has no line break in it.
    const auto addContent = [&](const char* from, const char* to) {
        starts_.push_back(static_cast<std::uint64_t>(from - begin));
        while (static_cast<std::size_t>(to - from) > maxRowBytes) {
            const char* cut = from + maxRowBytes;
            // Never split a UTF-8 sequence; a run of stray continuation bytes is cut anyway.
            for (int back = 0; back < 3 && isContinuationByte(*cut); ++back)
                --cut;
            if (isContinuationByte(*cut))
                cut = from + maxRowBytes;
            from = cut;
            starts_.push_back(static_cast<std::uint64_t>(from - begin));
        }
    };

    const auto find = [](const char* from, const char* to, char byte) {
        return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(to - from)));
    };
    const char* line = begin;
    while (line < end) {
        const char* newline = find(line, end, '\n');
        const char* segmentEnd = newline ? newline : end;
        // Lone CRs before the LF each end a line of their own.
        for (const char* cr = find(line, segmentEnd, '\r'); cr && cr + 1 != newline;
             cr = find(line, segmentEnd, '\r')) {
            addContent(line, cr);
            line = cr + 1;
        }
        if (!newline) {
            if (line < end)
                addContent(line, end);
            break;
        }
        addContent(line, newline > line && newline[-1] == '\r' ? newline - 1 : newline);
        line = newline + 1;
    }
    // A text that is empty or ends with a line break has one more, empty, row.
    if (text_.empty() || text_.back() == '\n' || text_.back() == '\r')
        starts_.push_back(text_.size());
}

std::size_t JournalLines::rowEnd(std::size_t index) const noexcept
{
    if (index + 1 >= starts_.size())
        return text_.size();
    const std::size_t next = starts_[index + 1];
    return next - lineBreak(index).size();
}

std::string_view JournalLines::rowView(std::size_t index) const noexcept
{
    const std::size_t start = starts_[index];
    return std::string_view(text_).substr(start, rowEnd(index) - start);
}

std::string_view JournalLines::lineBreak(std::size_t index) const
{
    if (index + 1 >= starts_.size())
        return {};
    const std::size_t next = starts_[index + 1];
    const std::string_view text(text_);
    // Row content never holds CR or LF, so the bytes before the next row tell the break.
    if (next >= 2 && next - 2 >= starts_[index] && text.substr(next - 2, 2) == "\r\n")
        return text.substr(next - 2, 2);
    if (next >= 1 && next - 1 >= starts_[index] && (text[next - 1] == '\n' || text[next - 1] == '\r'))
        return text.substr(next - 1, 1);
    return {};
}

std::uint64_t JournalLines::rowStart(std::size_t index) const
{
    return index < starts_.size() ? starts_[index] : text_.size();
}

JournalRows::RowPosition JournalLines::rowAt(std::uint64_t offset) const
{
    if (offset >= text_.size()) {
        const std::size_t last = starts_.size() - 1;
        return { last, text_.size() - starts_[last] };
    }
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const auto row = static_cast<std::size_t>(after - starts_.begin()) - 1;
    return { row, static_cast<std::size_t>(offset - starts_[row]) };
}

} // namespace journal
