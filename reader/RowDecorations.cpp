#include "reader/RowDecorations.h"

#include <QColor>

namespace {

// Matches other than the current one, and the current one: light backgrounds with dark text
// read on any colour the view may have.
const QColor matchBackground(255, 236, 120);
const QColor currentMatchBackground(255, 150, 50);

// The part of a span that lies in a row, or nothing.
bool spanInRow(
    const RowDecorations::Span& span, std::size_t row, int rowLength, QTextLayout::FormatRange& range)
{
    const auto& [from, to] = span;
    if (from == to || row < from.row || row > to.row)
        return false;
    range.start = row == from.row ? from.offset : 0;
    range.length = (row == to.row ? to.offset : rowLength) - range.start;
    return true;
}

} // namespace

QList<QTextLayout::FormatRange> RowDecorations::forRow(std::size_t row, int rowLength) const
{
    QList<QTextLayout::FormatRange> formats;
    QTextLayout::FormatRange range;
    for (const Span& match : matches) {
        // A match may be empty here only when it starts past the row's shown text.
        if (row < match.first.row || row > match.second.row)
            continue;
        range.start = row == match.first.row ? match.first.offset : 0;
        range.length = (row == match.second.row ? match.second.offset : rowLength) - range.start;
        range.format = {};
        range.format.setBackground(matchBackground);
        range.format.setForeground(QColor(Qt::black));
        formats.append(range);
    }
    if (spanInRow(selection, row, rowLength, range)) {
        range.format = {};
        if (selectionIsCurrentMatch) {
            range.format.setBackground(currentMatchBackground);
            range.format.setForeground(QColor(Qt::black));
        } else {
            range.format.setBackground(selectionBackground);
            range.format.setForeground(selectionText);
        }
        formats.append(range);
    }
    return formats;
}
