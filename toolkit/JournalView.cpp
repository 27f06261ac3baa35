#include "toolkit/JournalView.h"

#include "journal/ViewText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// Space between the frame and the text, as in Qt's own text editors.
constexpr int margin = 4;
// Layouts kept for rows laid out recently; enough for several screens, small beside the text.
constexpr std::size_t layoutCacheLimit = 4096;

QString fromUtf16(const std::u16string& text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

} // namespace

JournalView::JournalView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (syncingScrollBar_)
            return;
        topRow_ = static_cast<std::size_t>(value);
        topLine_ = 0;
        settleTop();
        viewport()->update();
    });
    setJournal({});
}

JournalView::~JournalView() = default;

void JournalView::setJournal(std::string bytes)
{
    forgetLayouts();
    lines_ = journal::JournalLines(std::move(bytes));
    topRow_ = 0;
    topLine_ = 0;
    cursor_ = anchor_ = {};
    settleTop();
    viewport()->update();
}

void JournalView::clear() { setJournal({}); }

void JournalView::setWordWrap(bool wrap)
{
    if (wrap == wordWrap_)
        return;
    wordWrap_ = wrap;
    relayout();
}

QString JournalView::rowText(std::size_t row) const
{
    return fromUtf16(journal::ViewText::fromBytes(lines_.rowView(row)));
}

QTextLayout& JournalView::layoutOf(std::size_t row)
{
    if (const auto found = layouts_.find(row); found != layouts_.end())
        return *found->second;
    auto layout = std::make_unique<QTextLayout>(rowText(row), font());
    QTextOption option;
    option.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const qreal width = std::max(1, viewport()->width() - 2 * margin);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(wordWrap_ ? width : qreal(INT_MAX / 4));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return *layouts_.emplace(row, std::move(layout)).first->second;
}

void JournalView::forgetLayouts() { layouts_.clear(); }

void JournalView::relayout()
{
    forgetLayouts();
    topLine_ = std::min(topLine_, lineCountOf(topRow_) - 1);
    settleTop();
    viewport()->update();
}

int JournalView::lineCountOf(std::size_t row) { return std::max(1, layoutOf(row).lineCount()); }

qreal JournalView::lineTop(std::size_t row, int line)
{
    QTextLayout& layout = layoutOf(row);
    return line < layout.lineCount() ? layout.lineAt(line).y() : 0;
}

qreal JournalView::lineHeight(std::size_t row, int line)
{
    QTextLayout& layout = layoutOf(row);
    return line < layout.lineCount() ? layout.lineAt(line).height() : fontMetrics().lineSpacing();
}

qreal JournalView::availableHeight() const { return std::max(1, viewport()->height() - 2 * margin); }

int JournalView::visibleLines() const
{
    return std::max(1, static_cast<int>(availableHeight() / fontMetrics().lineSpacing()));
}

void JournalView::paintEvent(QPaintEvent* /*event*/)
{
    if (layouts_.size() > layoutCacheLimit)
        forgetLayouts();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    qreal y = margin - lineTop(topRow_, topLine_);
    const int bottom = viewport()->height();
    for (std::size_t row = topRow_; row < lines_.rowCount() && y < bottom; ++row) {
        QTextLayout& layout = layoutOf(row);
        QList<QTextLayout::FormatRange> selections;
        if (from != to && row >= from.row && row <= to.row) {
            QTextLayout::FormatRange range;
            range.start = row == from.row ? from.offset : 0;
            range.length = (row == to.row ? to.offset : static_cast<int>(layout.text().size())) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections.append(range);
        }
        layout.draw(&painter, QPointF(margin, y), selections);
        if (hasFocus() && row == cursor_.row)
            layout.drawCursor(&painter, QPointF(margin, y), cursor_.offset);
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        y += last.y() + last.height();
    }
}

void JournalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void JournalView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void JournalView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

JournalView::Position JournalView::stepped(Position at, int lines)
{
    for (; lines > 0; --lines) {
        if (at.offset + 1 < lineCountOf(at.row))
            ++at.offset;
        else if (at.row + 1 < lines_.rowCount())
            at = { at.row + 1, 0 };
        else
            break;
    }
    for (; lines < 0; ++lines) {
        if (at.offset > 0)
            --at.offset;
        else if (at.row > 0)
            at = { at.row - 1, lineCountOf(at.row - 1) - 1 };
        else
            break;
    }
    return at;
}

JournalView::Position JournalView::topShowingAtBottom(Position at)
{
    qreal used = lineHeight(at.row, at.offset);
    for (;;) {
        const Position above = stepped(at, -1);
        if (above == at)
            break;
        const qreal height = lineHeight(above.row, above.offset);
        if (used + height > availableHeight())
            break;
        used += height;
        at = above;
    }
    return at;
}

bool JournalView::isOnScreen(Position at)
{
    const Position top { topRow_, topLine_ };
    if (at < top)
        return false;
    qreal y = -lineTop(topRow_, topLine_);
    for (std::size_t row = topRow_; row < lines_.rowCount(); ++row) {
        if (row == at.row)
            return y + lineTop(row, at.offset) + lineHeight(row, at.offset) <= availableHeight();
        const QTextLine last = layoutOf(row).lineAt(lineCountOf(row) - 1);
        y += last.y() + last.height();
        if (y > availableHeight())
            return false;
    }
    return false;
}

void JournalView::settleTop()
{
    const std::size_t last = lines_.rowCount() - 1;
    const Position highest = topShowingAtBottom({ last, lineCountOf(last) - 1 });
    if (Position { topRow_, topLine_ } > highest) {
        topRow_ = highest.row;
        topLine_ = highest.offset;
    }
    // A highest top inside a row still needs one more value for the bar to reach the end.
    const std::size_t maximum = highest.row + (highest.offset > 0 ? 1 : 0);
    const std::size_t value = Position { topRow_, topLine_ } == highest ? maximum : topRow_;
    syncingScrollBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::min<std::size_t>(maximum, INT_MAX)));
    bar->setPageStep(visibleLines());
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(std::min<std::size_t>(value, INT_MAX)));
    syncingScrollBar_ = false;
}

void JournalView::scrollByLines(int lines)
{
    const Position top = stepped({ topRow_, topLine_ }, lines);
    topRow_ = top.row;
    topLine_ = top.offset;
    settleTop();
    viewport()->update();
}

void JournalView::wheelEvent(QWheelEvent* event)
{
    wheelDelta_ += event->angleDelta().y();
    const int steps = wheelDelta_ / 120;
    wheelDelta_ -= steps * 120;
    if (steps != 0)
        scrollByLines(-steps * QGuiApplication::styleHints()->wheelScrollLines());
    event->accept();
}

int JournalView::lineOfOffset(std::size_t row, int offset)
{
    QTextLayout& layout = layoutOf(row);
    const QTextLine line = layout.lineForTextPosition(offset);
    return line.isValid() ? line.lineNumber() : lineCountOf(row) - 1;
}

JournalView::Position JournalView::lineMoved(Position from, int lines)
{
    const int line = lineOfOffset(from.row, from.offset);
    const qreal x = layoutOf(from.row).lineAt(line).cursorToX(from.offset);
    const Position target = stepped({ from.row, line }, lines);
    if (target == Position { from.row, line })
        return lines > 0 ? lineEnd(from) : lineStart(from);
    return { target.row, layoutOf(target.row).lineAt(target.offset).xToCursor(x) };
}

JournalView::Position JournalView::lineStart(Position at)
{
    return { at.row, layoutOf(at.row).lineAt(lineOfOffset(at.row, at.offset)).textStart() };
}

JournalView::Position JournalView::lineEnd(Position at)
{
    QTextLayout& layout = layoutOf(at.row);
    const int number = lineOfOffset(at.row, at.offset);
    const QTextLine line = layout.lineAt(number);
    const int end = line.textStart() + line.textLength();
    // A wrapped line ends before the space it was broken at, not at the next line's start.
    return { at.row, number + 1 < layout.lineCount() ? std::max(line.textStart(), end - 1) : end };
}

JournalView::Position JournalView::characterMoved(Position from, int direction)
{
    QTextLayout& layout = layoutOf(from.row);
    if (direction > 0) {
        if (from.offset < layout.text().size())
            return { from.row, layout.nextCursorPosition(from.offset) };
        return from.row + 1 < lines_.rowCount() ? Position { from.row + 1, 0 } : from;
    }
    if (from.offset > 0)
        return { from.row, layout.previousCursorPosition(from.offset) };
    if (from.row == 0)
        return from;
    return { from.row - 1, static_cast<int>(layoutOf(from.row - 1).text().size()) };
}

JournalView::Position JournalView::endOfText()
{
    const std::size_t last = lines_.rowCount() - 1;
    return { last, static_cast<int>(layoutOf(last).text().size()) };
}

void JournalView::ensureCursorVisible()
{
    const Position line { cursor_.row, lineOfOffset(cursor_.row, cursor_.offset) };
    if (line < Position { topRow_, topLine_ }) {
        topRow_ = line.row;
        topLine_ = line.offset;
    } else if (!isOnScreen(line)) {
        const Position top = topShowingAtBottom(line);
        topRow_ = top.row;
        topLine_ = top.offset;
    }
    settleTop();
}

void JournalView::moveCursor(Position to, bool extend)
{
    cursor_ = to;
    if (!extend)
        anchor_ = to;
    ensureCursorVisible();
    viewport()->update();
}

void JournalView::keyPressEvent(QKeyEvent* event)
{
    if (layouts_.size() > layoutCacheLimit)
        forgetLayouts();
    struct Move {
        QKeySequence::StandardKey move, select;
        std::function<Position()> target;
        int scroll;
    };
    const int page = visibleLines();
    const Move moves[] = {
        { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, [&] { return lineMoved(cursor_, 1); },
            0 },
        { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
            [&] { return lineMoved(cursor_, -1); }, 0 },
        { QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage,
            [&] { return lineMoved(cursor_, page); }, page },
        { QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
            [&] { return lineMoved(cursor_, -page); }, -page },
        { QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
            [&] { return characterMoved(cursor_, 1); }, 0 },
        { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
            [&] { return characterMoved(cursor_, -1); }, 0 },
        { QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
            [&] { return lineStart(cursor_); }, 0 },
        { QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, [&] { return lineEnd(cursor_); }, 0 },
        { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
            [] { return Position {}; }, 0 },
        { QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, [&] { return endOfText(); },
            0 },
    };
    for (const Move& move : moves) {
        const bool select = event->matches(move.select);
        if (select || event->matches(move.move)) {
            if (move.scroll != 0)
                scrollByLines(move.scroll);
            moveCursor(move.target(), select);
            return;
        }
    }
    if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

JournalView::Position JournalView::positionAt(QPoint point)
{
    qreal y = point.y() - margin + lineTop(topRow_, topLine_);
    if (y < lineTop(topRow_, topLine_))
        y = lineTop(topRow_, topLine_);
    for (std::size_t row = topRow_; row < lines_.rowCount(); ++row) {
        QTextLayout& layout = layoutOf(row);
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        const qreal height = last.y() + last.height();
        if (y < height || row + 1 == lines_.rowCount()) {
            QTextLine line = last;
            for (int i = 0; i < layout.lineCount(); ++i) {
                if (y < layout.lineAt(i).y() + layout.lineAt(i).height()) {
                    line = layout.lineAt(i);
                    break;
                }
            }
            return { row, line.xToCursor(point.x() - margin) };
        }
        y -= height;
    }
    return endOfText();
}

void JournalView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void JournalView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    if (point.y() < 0)
        scrollByLines(-1);
    else if (point.y() > viewport()->height())
        scrollByLines(1);
    moveCursor(positionAt(point), true);
}

void JournalView::mouseReleaseEvent(QMouseEvent* event)
{
    // On X11 a selection made with the mouse is also the primary selection (middle-click paste).
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::LeftButton && anchor_ != cursor_ && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void JournalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Position at = positionAt(event->position().toPoint());
    const QString text = layoutOf(at.row).text();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at.offset);
    const int start = words.isAtBoundary() && words.boundaryReasons() & QTextBoundaryFinder::StartOfItem
        ? at.offset
        : static_cast<int>(words.toPreviousBoundary());
    words.setPosition(at.offset);
    const int end = static_cast<int>(words.toNextBoundary());
    anchor_ = { at.row, std::max(0, start) };
    moveCursor({ at.row, end < 0 ? static_cast<int>(text.size()) : end }, true);
}

void JournalView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &JournalView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(anchor_ != cursor_);
    menu.addAction(tr("Select All"), this, &JournalView::selectAll)->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void JournalView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void JournalView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void JournalView::selectAll()
{
    anchor_ = {};
    cursor_ = endOfText();
    viewport()->update();
}

QString JournalView::selectedText() const
{
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    QString text;
    for (std::size_t row = from.row; row <= to.row && row < lines_.rowCount(); ++row) {
        const QString shown = rowText(row);
        const int start = row == from.row ? from.offset : 0;
        const int end = row == to.row ? to.offset : static_cast<int>(shown.size());
        text += QStringView(shown).mid(start, end - start);
        if (row != to.row)
            text += QLatin1String(
                lines_.lineBreak(row).data(), static_cast<qsizetype>(lines_.lineBreak(row).size()));
    }
    return text;
}

QString JournalView::text() const
{
    QString text;
    text.reserve(static_cast<qsizetype>(lines_.text().size()));
    for (std::size_t row = 0; row < lines_.rowCount(); ++row) {
        text += rowText(row);
        text += QLatin1String(
            lines_.lineBreak(row).data(), static_cast<qsizetype>(lines_.lineBreak(row).size()));
    }
    return text;
}

void JournalView::copy() const
{
    if (anchor_ != cursor_)
        QGuiApplication::clipboard()->setText(selectedText());
}
