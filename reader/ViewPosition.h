#pragma once

#include <compare>
#include <cstddef>

// A place in a journal as it is shown: a row of the journal, and an offset in the row's shown
// text, in UTF-16 units (the units of QString and of Qt's text layouts).
struct ViewPosition {
    std::size_t row = 0;
    int offset = 0;
    auto operator<=>(const ViewPosition&) const = default; // NOLINT(modernize-use-nullptr): a false alarm
};
