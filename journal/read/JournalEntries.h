#pragma once

#include "journal/read/EntryBlocks.h"
#include "journal/read/EntryStamp.h"

#include <cstddef>
#include <optional>

namespace journal {

class JournalIndex;

// The journal read as entries and days, over the rows counted so far: where the next or
// previous entry starts, the first entry of the next or previous day, and the first entry
// on or after a date. Each answer reads the first bytes of the rows of a block or two (see
// EntryBlocks), never the whole journal, and holds for the rows loaded when it is asked.
class JournalEntries {
public:
    explicit JournalEntries(const JournalIndex& index) noexcept
        : index_(index)
    {
    }

    // The row's stamp when it begins an entry.
    std::optional<StampTime> stampOf(std::size_t row) const;
    // The entry the row is part of: the last row at or before it that begins an entry.
    std::optional<std::size_t> entryAt(std::size_t row) const;
    std::optional<std::size_t> nextEntry(std::size_t row) const;
    std::optional<std::size_t> previousEntry(std::size_t row) const;
    std::optional<std::size_t> firstEntry() const;
    std::optional<std::size_t> lastEntry() const;
    // The first entry after the row's entry whose day differs from it (the first entry when
    // the row is before any entry).
    std::optional<std::size_t> nextDay(std::size_t row) const;
    // The first entry of the day of the last entry before the row's own day.
    std::optional<std::size_t> previousDay(std::size_t row) const;

    struct Answer {
        enum class Kind { found, none, waiting };
        Kind kind;
        std::size_t row = 0;
        bool operator==(const Answer&) const = default;
    };
    // The first entry in the journal's order stamped at or after the time: found, none (the
    // whole journal is loaded and holds none), or waiting (none among the rows loaded yet).
    Answer firstOnOrAfter(const StampTime& time) const;

private:
    using Packed = EntryBlocks::Packed;
    // The first entry after the row whose stamp passes accept; blocks without entries, and
    // those that skipBlock knows to fail it by what EntryBlocks keeps of them, are skipped
    // unread.
    template <typename Accept, typename SkipBlock>
    std::optional<std::size_t> forward(std::size_t after, Accept accept, SkipBlock skipBlock) const;
    template <typename Accept, typename SkipBlock>
    std::optional<std::size_t> backward(std::size_t before, Accept accept, SkipBlock skipBlock) const;

    const JournalIndex& index_;
};

} // namespace journal
