#pragma once

#include "journal/read/JournalRows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// The journal's text kept once in memory, with where each of its rows starts.
class JournalLines final : public JournalRows {
public:
    // An empty text: one empty row.
    JournalLines()
        : JournalLines(std::string {})
    {
    }
    explicit JournalLines(std::string text);

    std::size_t rowCount() const override { return starts_.size(); }
    std::string row(std::size_t index) const override { return std::string(rowView(index)); }
    std::string_view lineBreak(std::size_t index) const override;
    std::uint64_t rowStart(std::size_t index) const override;
    RowPosition rowAt(std::uint64_t offset) const override;
    // The row's bytes where they are held, without a copy.
    std::string_view rowView(std::size_t index) const noexcept;

    const std::string& text() const noexcept { return text_; }
    // Bytes held beyond the text itself.
    std::size_t indexBytes() const noexcept { return starts_.capacity() * sizeof(std::uint64_t); }

private:
    std::size_t rowEnd(std::size_t index) const noexcept;

    std::string text_;
    std::vector<std::uint64_t> starts_;
};

} // namespace journal
