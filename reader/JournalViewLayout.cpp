/*
 * Turns the text of journal rows into laid-out screen lines, and maps between those lines, points
 * and places in the text. Questions about a row go through layoutOf(), which lays it out on first
 * request from the model's rowText() and the current font, width and wrap mode, then keeps the
 * result. Changing one of those settings drops the kept layouts; a change of the model's rows is
 * not noticed here, so invalidate() has to be called for it. Walks such as stepped() and lineAt()
 * lay out rows as they reach them, so their cost grows with the distance.
 */
#include "reader/JournalViewLayout.h"

#include "reader/JournalViewModel.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

// Layouts kept for rows laid out recently; enough for several screens, small beside the text.
constexpr std::size_t layoutCacheLimit = 4096;

} // namespace

JournalViewLayout::JournalViewLayout(const JournalViewModel& model)
    : model_(model)
{
}

JournalViewLayout::~JournalViewLayout() = default;

void JournalViewLayout::setFont(const QFont& font)
{
    font_ = font;
    invalidate();
}

void JournalViewLayout::setWidth(qreal width)
{
    // A width below 1 becomes 1. An unchanged width returns early, so the layouts and the
    // generation survive repeated calls with the same size.
    width = std::max<qreal>(1, width);
    if (width == width_)
        return;
    width_ = width;
    invalidate();
}

void JournalViewLayout::setWordWrap(bool wrap)
{
    wordWrap_ = wrap;
    invalidate();
}

void JournalViewLayout::invalidate()
{
    layouts_.clear();
    ++generation_;
}

void JournalViewLayout::trimCache()
{
    // Destroys the layouts that layoutOf() handed out, so no reference from it may be held across
    // this call. layoutOf() itself never evicts, and the cache can pass the limit until this runs.
    if (layouts_.size() > layoutCacheLimit)
        layouts_.clear();
}

// The reference stays good while other rows are added, since the map owns each layout through a
// pointer; invalidate() or a trim that clears ends it.
QTextLayout& JournalViewLayout::layoutOf(std::size_t row)
{
    if (const auto found = layouts_.find(row); found != layouts_.end())
        return *found->second;
    auto layout = std::make_unique<QTextLayout>(model_.rowText(row), font_);
    QTextOption option;
    option.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    // Keeps the shaped glyphs after endLayout(), so drawing and cursor questions need not shape
    // the text again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // Lines a font's line spacing apart, as in Qt's plain text editor.
        line.setLeadingIncluded(true);
        // Without wrapping the line still needs a width, so it gets one far beyond any real row.
        line.setLineWidth(wordWrap_ ? width_ : qreal(INT_MAX / 4));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return *layouts_.emplace(row, std::move(layout)).first->second;
}

int JournalViewLayout::lineCount(std::size_t row) { return std::max(1, layoutOf(row).lineCount()); }

qreal JournalViewLayout::rowHeight(std::size_t row)
{
    // Lines are stacked from 0, so the bottom of the last one is the height of the row.
    QTextLayout& layout = layoutOf(row);
    if (layout.lineCount() == 0)
        return fontLineHeight();
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height();
}

qreal JournalViewLayout::lineTop(VisualLine line)
{
    QTextLayout& layout = layoutOf(line.row);
    return line.line < layout.lineCount() ? layout.lineAt(line.line).y() : 0;
}

qreal JournalViewLayout::lineHeight(VisualLine line)
{
    QTextLayout& layout = layoutOf(line.row);
    return line.line < layout.lineCount() ? layout.lineAt(line.line).height() : fontLineHeight();
}

qreal JournalViewLayout::fontLineHeight() const { return QFontMetricsF(font_).height(); }

VisualLine JournalViewLayout::lineOf(ViewPosition at)
{
    const QTextLine line = layoutOf(at.row).lineForTextPosition(at.offset);
    return { at.row, line.isValid() ? line.lineNumber() : lineCount(at.row) - 1 };
}

VisualLine JournalViewLayout::lastLine()
{
    const std::size_t last = model_.rowCount() - 1;
    return { last, lineCount(last) - 1 };
}

VisualLine JournalViewLayout::stepped(VisualLine at, int lines)
{
    for (; lines > 0; --lines) {
        if (at.line + 1 < lineCount(at.row))
            ++at.line;
        else if (at.row + 1 < model_.rowCount())
            at = { at.row + 1, 0 };
        else
            break;
    }
    for (; lines < 0; ++lines) {
        if (at.line > 0)
            --at.line;
        else if (at.row > 0)
            at = { at.row - 1, lineCount(at.row - 1) - 1 };
        else
            break;
    }
    return at;
}

VisualLine JournalViewLayout::topShowingAtBottom(VisualLine bottom, qreal height)
{
    qreal used = lineHeight(bottom);
    for (;;) {
        const VisualLine above = stepped(bottom, -1);
        if (above == bottom)
            break;
        const qreal more = lineHeight(above);
        if (used + more > height)
            break;
        used += more;
        bottom = above;
    }
    return bottom;
}

VisualLine JournalViewLayout::lineAt(VisualLine top, qreal y)
{
    y = std::max<qreal>(y, 0) + lineTop(top);
    for (std::size_t row = top.row; row < model_.rowCount(); ++row) {
        const qreal height = rowHeight(row);
        if (y < height || row + 1 == model_.rowCount()) {
            QTextLayout& layout = layoutOf(row);
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                if (y < line.y() + line.height())
                    return { row, i };
            }
            return { row, lineCount(row) - 1 };
        }
        y -= height;
    }
    return lastLine();
}

ViewPosition JournalViewLayout::positionOnLine(VisualLine line, qreal x)
{
    QTextLayout& layout = layoutOf(line.row);
    if (layout.lineCount() == 0)
        return { line.row, 0 };
    // The line number must exist in the row's layout; only a layout without lines is handled
    // apart.
    return { line.row, layout.lineAt(line.line).xToCursor(x) };
}

ViewPosition JournalViewLayout::positionAt(VisualLine top, QPointF point)
{
    // Above the top line are the lines scrolled out of sight, and above the first line the
    // text's start, as in Qt's editors (a drag past the top edge selects up to there).
    qreal y = point.y();
    while (y < 0) {
        const VisualLine above = stepped(top, -1);
        if (above == top)
            return { 0, 0 };
        top = above;
        y += lineHeight(top);
    }
    return positionOnLine(lineAt(top, y), point.x());
}

qreal JournalViewLayout::cursorX(ViewPosition at)
{
    QTextLayout& layout = layoutOf(at.row);
    if (layout.lineCount() == 0)
        return 0;
    return layout.lineAt(lineOf(at).line).cursorToX(at.offset);
}

ViewPosition JournalViewLayout::lineStart(ViewPosition at)
{
    QTextLayout& layout = layoutOf(at.row);
    if (layout.lineCount() == 0)
        return { at.row, 0 };
    return { at.row, layout.lineAt(lineOf(at).line).textStart() };
}

ViewPosition JournalViewLayout::lineEnd(ViewPosition at)
{
    QTextLayout& layout = layoutOf(at.row);
    if (layout.lineCount() == 0)
        return { at.row, 0 };
    const int number = lineOf(at).line;
    const QTextLine line = layout.lineAt(number);
    // The length includes the space the line wrapped at. For "abc " followed by "def", end is 4,
    // which lineOf() would place on the next line, so the result is 3.
    const int end = line.textStart() + line.textLength();
    // A line wrapped at a space ends before it, not at the next line's start; one wrapped
    // anywhere else (CJK, a long word) ends at its last character, as in Qt's editors.
    const bool wrappedAtSpace
        = number + 1 < layout.lineCount() && end > line.textStart() && layout.text().at(end - 1).isSpace();
    return { at.row, wrappedAtSpace ? end - 1 : end };
}

ViewPosition JournalViewLayout::leftOf(ViewPosition at)
{
    QTextLayout& layout = layoutOf(at.row);
    const bool rightToLeft = layout.text().isRightToLeft();
    const int moved = layout.leftCursorPosition(at.offset);
    // An unmoved cursor means the row's left edge. In right-to-left text that edge is the row's
    // end, so going on leftwards means going forward in the journal.
    if (moved != at.offset)
        return { at.row, moved };
    return rightToLeft ? model_.nextCharacter(at) : model_.previousCharacter(at);
}

ViewPosition JournalViewLayout::rightOf(ViewPosition at)
{
    QTextLayout& layout = layoutOf(at.row);
    const bool rightToLeft = layout.text().isRightToLeft();
    const int moved = layout.rightCursorPosition(at.offset);
    // The mirror of leftOf(): the right edge is the end of a left-to-right row, but the start of a
    // right-to-left one.
    if (moved != at.offset)
        return { at.row, moved };
    return rightToLeft ? model_.previousCharacter(at) : model_.nextCharacter(at);
}
