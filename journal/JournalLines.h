#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// The journal's text kept once, with where each of its rows starts. A row is a line of the
// text without its line break (CR LF, a lone LF or a lone CR). A line longer than
// maxRowBytes is cut into several rows at character boundaries, so that no row is too long
// to lay out at once; such a cut is not a line break.
class JournalLines {
public:
    static constexpr std::size_t maxRowBytes = std::size_t { 16 } * 1024;

    JournalLines() = default;
    explicit JournalLines(std::string text);

    std::size_t rowCount() const noexcept { return starts_.size(); }
    // The row's bytes, without its line break.
    std::string_view row(std::size_t index) const noexcept;
    // The row's line break as it stands in the text: "\r\n", "\n", "\r", or empty when the row
    // ends the text or continues on the next row.
    std::string_view lineBreak(std::size_t index) const noexcept;

    const std::string& text() const noexcept { return text_; }
    // Bytes held beyond the text itself.
    std::size_t indexBytes() const noexcept { return starts_.capacity() * sizeof(std::uint64_t); }

private:
    std::size_t rowEnd(std::size_t index) const noexcept;

    std::string text_;
    std::vector<std::uint64_t> starts_;
};

} // namespace journal
