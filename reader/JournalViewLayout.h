#pragma once

#include "reader/ViewPosition.h"

#include <QFont>
#include <QPointF>

#include <compare>
#include <memory>
#include <unordered_map>

class JournalViewModel;
class QTextLayout;

// One line on screen: a row of the journal, and the number of a line that the row wraps into.
struct VisualLine {
    std::size_t row = 0;
    int line = 0;
    auto operator<=>(const VisualLine&) const = default; // NOLINT(modernize-use-nullptr): a false alarm
};

// How the journal's rows are laid out on screen, kept only for the rows recently needed: the
// text layouts, the lines the rows wrap into, where a point falls in the text, and moves by
// screen lines. Coordinates are relative to the text's origin; a row's lines start at its
// own top.
class JournalViewLayout {
public:
    explicit JournalViewLayout(const JournalViewModel& model);
    ~JournalViewLayout();
    JournalViewLayout(const JournalViewLayout&) = delete;
    JournalViewLayout& operator=(const JournalViewLayout&) = delete;

    void setFont(const QFont& font);
    void setWidth(qreal width);
    void setWordWrap(bool wrap);
    bool wordWrap() const { return wordWrap_; }
    // Forgets every layout: the rows, the font or the width changed.
    void invalidate();
    // Counts the invalidations, so that what was computed from the layouts knows when to
    // compute again.
    unsigned generation() const { return generation_; }
    // Forgets the layouts when many have piled up; memory only.
    void trimCache();

    QTextLayout& layoutOf(std::size_t row);
    int lineCount(std::size_t row);
    qreal rowHeight(std::size_t row);
    qreal lineTop(VisualLine line);
    qreal lineHeight(VisualLine line);
    // The height of one line of the font, for what is not laid out.
    qreal fontLineHeight() const;

    VisualLine lineOf(ViewPosition at);
    VisualLine lastLine();
    // The line that many screen lines down (or up, when negative), stopping at the text's ends.
    VisualLine stepped(VisualLine from, int lines);
    // The highest top at which the line is still wholly shown at the bottom of the height.
    VisualLine topShowingAtBottom(VisualLine bottom, qreal height);
    // The line at a height below the top line's top; the last one when past the text.
    VisualLine lineAt(VisualLine top, qreal y);

    // The place nearest to a point, given the line at the top.
    ViewPosition positionAt(VisualLine top, QPointF point);
    qreal cursorX(ViewPosition at);
    // The place on a line nearest to an x.
    ViewPosition positionOnLine(VisualLine line, qreal x);
    ViewPosition lineStart(ViewPosition at);
    ViewPosition lineEnd(ViewPosition at);
    // One character to the left or right on screen, as in right-to-left text; from a row's
    // end to the next row.
    ViewPosition leftOf(ViewPosition at);
    ViewPosition rightOf(ViewPosition at);

private:
    const JournalViewModel& model_;
    QFont font_;
    qreal width_ = 1;
    bool wordWrap_ = true;
    std::unordered_map<std::size_t, std::unique_ptr<QTextLayout>> layouts_;
    unsigned generation_ = 0;
};
