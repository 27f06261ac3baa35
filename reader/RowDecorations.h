#pragma once

#include "reader/ViewPosition.h"

#include <QBrush>
#include <QList>
#include <QTextLayout>

#include <cstddef>
#include <utility>
#include <vector>

// What the rows on screen are drawn with besides their text: the matches of a search, the
// current match, and the selection. Painting asks it for one row's formats at a time.
struct RowDecorations {
    using Span = std::pair<ViewPosition, ViewPosition>;

    std::vector<Span> matches;
    // Empty when nothing is selected.
    Span selection;
    // The selection is the current match of a search, and stands out as one.
    bool selectionIsCurrentMatch = false;
    QBrush selectionBackground;
    QBrush selectionText;

    // The formats of one row, whose shown text is rowLength UTF-16 units long; later ranges
    // are drawn over earlier ones.
    QList<QTextLayout::FormatRange> forRow(std::size_t row, int rowLength) const;
};
