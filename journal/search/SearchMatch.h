#pragma once

// <cstddef> first: moc, which reads this with the view's header, fails on <compare> after a
// lone <cstdint>.
#include <cstddef>
#include <cstdint>

namespace journal {

// A match of a search in the journal, in bytes of the journal. Kept apart from JournalSearch
// so that whoever only shows or passes matches along needs nothing of the search itself.
struct SearchMatch {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const noexcept { return offset + length; }
    friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

} // namespace journal
