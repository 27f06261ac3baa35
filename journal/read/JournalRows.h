#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace journal {

// The journal's text as rows. A row is a line of the text without its line break (CR LF, a
// lone LF or a lone CR); a line longer than maxRowBytes is cut into several rows at
// character boundaries, so that no row is too long to lay out at once, and such a cut is not
// a line break. A text that is empty or ends with a line break has a last, empty, row.
class JournalRows {
public:
    static constexpr std::size_t maxRowBytes = std::size_t { 16 } * 1024;

    JournalRows() = default;
    JournalRows(const JournalRows&) = default;
    JournalRows& operator=(const JournalRows&) = default;
    JournalRows(JournalRows&&) = default;
    JournalRows& operator=(JournalRows&&) = default;
    virtual ~JournalRows() = default;

    virtual std::size_t rowCount() const = 0;
    // The row's bytes, without its line break.
    virtual std::string row(std::size_t index) const = 0;
    // The row's line break as it stands in the text: "\r\n", "\n", "\r", or empty when the
    // row ends the text or continues on the next row.
    virtual std::string_view lineBreak(std::size_t index) const = 0;

    // Where a byte offset falls: a row, and the offset within it. A byte of a line break
    // belongs to the row the break ends.
    struct RowPosition {
        std::size_t row;
        std::size_t offset;
        bool operator==(const RowPosition&) const = default;
    };
    // Where the row starts in the text; rowStart(rowCount()) is the end of the rows.
    virtual std::uint64_t rowStart(std::size_t index) const = 0;
    // The row holding the byte at offset; an offset at or past the rows' end is the end of the
    // last row, its line break included. {0, 0} while there is no row.
    virtual RowPosition rowAt(std::uint64_t offset) const = 0;
};

} // namespace journal
