/*
 * Shows journal text without editing it, with a cursor, a selection, movement by key and mouse,
 * and copying. The model holds the rows, the cursor and the anchor; the layout turns rows into
 * lines on screen for the current font and width; the view itself keeps top_, the first line
 * shown, and goalX_, the x that vertical moves aim for. Handlers work out a position and pass it
 * to moveCursor() or select(), which update the model, scroll the cursor into sight and emit the
 * signals. Code that changes top_, the rows, the font or the width has to finish with settleTop(),
 * which keeps top_ in range and the scroll bar in step.
 */
#include "toolkit/JournalView.h"

#include "journal/JournalLines.h"
#include "toolkit/JournalViewAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Space between the frame and the text, as in Qt's own text editors.
constexpr int margin = 4;

} // namespace

JournalView::JournalView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , layout_(model_)
{
    JournalViewAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    layout_.setFont(font());
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &JournalView::onScrollBarAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // settleTop() sets the bar itself; without this check that would come back here and throw
        // top_ to the first line of its row.
        if (syncingScrollBar_)
            return;
        // The bar counts rows, so a drag lands on a row's first line. Its last value can be one
        // past the highest top's row; settleTop() then brings top_ back to that highest top.
        top_ = { static_cast<std::size_t>(value), 0 };
        settleTop();
        viewport()->update();
    });
    relayout();
}

JournalView::~JournalView() = default;

void JournalView::setJournal(std::string bytes)
{
    setRows(std::make_shared<journal::JournalLines>(std::move(bytes)));
}

void JournalView::setRows(std::shared_ptr<const journal::JournalRows> rows)
{
    // The old rows go first, so that two journals are never held at once.
    model_.setRows(std::make_shared<journal::JournalLines>());
    // What the layout worked out belongs to the rows it was made from, so it is dropped after each
    // of the two swaps.
    layout_.invalidate();
    model_.setRows(std::move(rows));
    layout_.invalidate();
    top_ = {};
    goalX_.reset();
    settleTop();
    viewport()->update();
    // Sent without comparing positions, because even an unchanged position now lies in different
    // text.
    Q_EMIT cursorMoved();
    Q_EMIT selectionChanged();
}

void JournalView::clear() { setRows(std::make_shared<journal::JournalLines>()); }

void JournalView::setWordWrap(bool wrap)
{
    if (wrap == layout_.wordWrap())
        return;
    layout_.setWordWrap(wrap);
    relayout();
}

void JournalView::relayout()
{
    layout_.setFont(font());
    layout_.setWidth(viewport()->width() - 2 * margin);
    top_.line = std::min(top_.line, layout_.lineCount(top_.row) - 1);
    settleTop();
    viewport()->update();
}

// At least 1, so that a viewport lower than its margins still gives the layout a usable height.
qreal JournalView::availableHeight() const { return std::max(1, viewport()->height() - 2 * margin); }

// Whole lines only, and at least one, so that a page move always has a distance. A viewport 208
// high leaves 200, which at a line spacing of 16 makes 12 lines.
int JournalView::visibleLines() const
{
    return std::max(1, static_cast<int>(availableHeight() / fontMetrics().lineSpacing()));
}

// Takes off the margin that painting adds. The result is relative to the top of what is shown, not
// to the start of the journal.
QPointF JournalView::textPoint(QPoint viewportPoint) const
{
    return QPointF(viewportPoint.x() - margin, viewportPoint.y() - margin);
}

void JournalView::paintEvent(QPaintEvent* /*event*/)
{
    layout_.trimCache();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const Position from = model_.selectionStart();
    const Position to = model_.selectionEnd();
    const Position cursor = model_.cursor();
    // Rows are drawn whole, so when top_ is inside a row, drawing starts above the viewport. If
    // the top line lies 32 pixels down its row, y starts at -28 and that line lands on the margin
    // at 4.
    qreal y = margin - layout_.lineTop(top_);
    const int bottom = viewport()->height();
    for (std::size_t row = top_.row; row < model_.rowCount() && y < bottom; ++row) {
        QTextLayout& layout = layout_.layoutOf(row);
        QList<QTextLayout::FormatRange> selections;
        // Each row gets its own part of the selection. From row 2, offset 5 to row 4, offset 3,
        // row 2 is marked from 5 to its end, row 3 in full and row 4 for its first 3 characters.
        if (from != to && row >= from.row && row <= to.row) {
            QTextLayout::FormatRange range;
            range.start = row == from.row ? from.offset : 0;
            range.length = (row == to.row ? to.offset : static_cast<int>(layout.text().size())) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections.append(range);
        }
        layout.draw(&painter, QPointF(margin, y), selections);
        if (hasFocus() && row == cursor.row)
            layout.drawCursor(&painter, QPointF(margin, y), cursor.offset);
        y += layout_.rowHeight(row);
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

// Replaces the usual shift by pixels: the bar's values are rows, which say nothing about how far
// the picture has moved.
void JournalView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

// Limits top_ so that the last line does not rise above the bottom of the view, then sets the bar
// from it.
void JournalView::settleTop()
{
    const VisualLine highest = layout_.topShowingAtBottom(layout_.lastLine(), availableHeight());
    if (top_ > highest)
        top_ = highest;
    // A highest top inside a row still needs one more value for the bar to reach the end.
    const std::size_t maximum = highest.row + (highest.line > 0 ? 1 : 0);
    const std::size_t value = top_ == highest ? maximum : top_.row;
    syncingScrollBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    // The bar works in int while rows are counted in size_t, so both numbers are capped instead of
    // wrapping.
    bar->setRange(0, static_cast<int>(std::min<std::size_t>(maximum, INT_MAX)));
    bar->setPageStep(visibleLines());
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(std::min<std::size_t>(value, INT_MAX)));
    syncingScrollBar_ = false;
}

void JournalView::scrollByLines(int lines)
{
    top_ = layout_.stepped(top_, lines);
    settleTop();
    viewport()->update();
}

void JournalView::onScrollBarAction(int action)
{
    // The bar counts rows, but its arrows and trough move by lines on screen, as a text
    // editor's do: a row that wraps into many lines must not be skipped.
    int lines = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        lines = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        lines = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        lines = visibleLines();
        break;
    case QAbstractSlider::SliderPageStepSub:
        lines = -visibleLines();
        break;
    default:
        // Other actions, such as dragging, take effect through valueChanged.
        return;
    }
    scrollByLines(lines);
    // The bar applies its own step after this; where we scrolled to is what it must show.
    QScrollBar* bar = verticalScrollBar();
    syncingScrollBar_ = true;
    // QAbstractSlider emits actionTriggered after it moves the slider position but before it
    // adopts that as its value, so putting the position back leaves its own step with nothing to
    // do.
    bar->setSliderPosition(bar->value());
    syncingScrollBar_ = false;
}

void JournalView::wheelEvent(QWheelEvent* event)
{
    // Qt counts 120 for one notch, and fine-grained devices send less, so the remainder is kept:
    // three events of 50 make one step and leave 30. Division truncates towards zero, so scrolling
    // the other way works alike.
    wheelDelta_ += event->angleDelta().y();
    const int steps = wheelDelta_ / 120;
    wheelDelta_ -= steps * 120;
    if (steps != 0)
        scrollByLines(-steps * QGuiApplication::styleHints()->wheelScrollLines());
    event->accept();
}

// Scrolls no more than needed: a line above the view becomes the first one shown, a line below it
// the last, and a line already shown leaves top_ alone.
void JournalView::ensureCursorVisible()
{
    const VisualLine line = layout_.lineOf(model_.cursor());
    if (line < top_)
        top_ = line;
    else if (!layout_.isShown(line, top_, availableHeight()))
        top_ = layout_.topShowingAtBottom(line, availableHeight());
    settleTop();
}

// Callers read the old positions before they change the model. The signals go out after scrolling,
// so a listener finds the view settled. selectionChanged follows any move of cursor or anchor,
// even when nothing is selected.
void JournalView::afterCursorChange(Position oldCursor, Position oldAnchor)
{
    ensureCursorVisible();
    viewport()->update();
    if (model_.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (model_.cursor() != oldCursor || model_.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

// Leaves goalX_ alone, so a caller has to reset it or keep it according to the kind of move.
void JournalView::moveCursor(Position to, bool extend)
{
    const Position oldCursor = model_.cursor();
    const Position oldAnchor = model_.anchor();
    model_.moveCursor(to, extend);
    afterCursorChange(oldCursor, oldAnchor);
}

void JournalView::select(Position anchor, Position cursor)
{
    const Position oldCursor = model_.cursor();
    const Position oldAnchor = model_.anchor();
    // Both ends are clamped, so unlike moveCursor() this takes positions that may lie outside the
    // text.
    model_.select(model_.clamped(anchor), model_.clamped(cursor));
    goalX_.reset();
    afterCursorChange(oldCursor, oldAnchor);
}

JournalView::Position JournalView::lineMoved(Position from, int lines)
{
    // The x is taken at the first vertical move and reused by those that follow: going down from x
    // 200 through a line only 50 wide returns to 200 on the next long one.
    if (!goalX_)
        goalX_ = layout_.cursorX(from);
    const VisualLine line = layout_.lineOf(from);
    const VisualLine target = layout_.stepped(line, lines);
    // No line lies further that way, so Down goes to the end of the last line and Up to the start
    // of the first.
    if (target == line)
        return lines > 0 ? layout_.lineEnd(from) : layout_.lineStart(from);
    return layout_.positionOnLine(target, *goalX_);
}

void JournalView::pageMove(int direction, bool extend)
{
    // As in Qt's editors: the text moves by a screen and the cursor keeps its column, moving
    // by as many lines.
    const Position cursor = model_.cursor();
    const int page = visibleLines();
    // Comes before the cursor moves. The other way round, moveCursor() would scroll just far
    // enough to show the cursor, and the text would not move by a full page.
    scrollByLines(direction * page);
    const Position to = lineMoved(cursor, direction * page);
    // moveCursor() emits signals, and a listener could call select(), which resets goalX_; the
    // copy puts the goal back.
    const std::optional<qreal> goal = goalX_;
    moveCursor(to, extend);
    goalX_ = goal;
}

void JournalView::keyPressEvent(QKeyEvent* event)
{
    layout_.trimCache();
    const Position cursor = model_.cursor();
    const bool hasSelection = model_.hasSelection();
    struct Move {
        QKeySequence::StandardKey move, select;
        bool vertical;
    };
    static const Move moves[] = {
        { QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, true },
        { QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, true },
        { QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, true },
        { QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, true },
        { QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, false },
        { QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, false },
        { QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, false },
        { QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, false },
        { QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, false },
        { QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, false },
        { QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, false },
        { QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, false },
    };
    for (const Move& move : moves) {
        // The selecting form is tried first and tells whether the anchor stays. The first entry
        // that matches handles the key, and the loop goes no further.
        const bool extend = event->matches(move.select);
        if (!extend && !event->matches(move.move))
            continue;
        const QKeySequence::StandardKey key = move.move;
        if (key == QKeySequence::MoveToNextPage || key == QKeySequence::MoveToPreviousPage)
            return pageMove(key == QKeySequence::MoveToNextPage ? 1 : -1, extend);
        Position to = cursor;
        switch (key) {
        case QKeySequence::MoveToNextLine:
            to = lineMoved(cursor, 1);
            break;
        case QKeySequence::MoveToPreviousLine:
            to = lineMoved(cursor, -1);
            break;
        case QKeySequence::MoveToNextChar:
            // Without Shift, a selection collapses to its end rather than moving on.
            to = hasSelection && !extend ? model_.selectionEnd() : layout_.rightOf(cursor);
            break;
        case QKeySequence::MoveToPreviousChar:
            to = hasSelection && !extend ? model_.selectionStart() : layout_.leftOf(cursor);
            break;
        case QKeySequence::MoveToNextWord:
            // Word moves depend on the text alone, so the model answers them; start and end of
            // line depend on wrapping, so the layout does.
            to = model_.nextWord(cursor);
            break;
        case QKeySequence::MoveToPreviousWord:
            to = model_.previousWord(cursor);
            break;
        case QKeySequence::MoveToStartOfLine:
            to = layout_.lineStart(cursor);
            break;
        case QKeySequence::MoveToEndOfLine:
            to = layout_.lineEnd(cursor);
            break;
        case QKeySequence::MoveToStartOfDocument:
            to = model_.start();
            break;
        case QKeySequence::MoveToEndOfDocument:
            to = model_.end();
            break;
        default:
            break;
        }
        const std::optional<qreal> goal = goalX_;
        moveCursor(to, extend);
        // Up and Down keep the goal that lineMoved() set; a sideways move forgets it, so the next
        // vertical move starts from the new x.
        goalX_ = move.vertical ? goal : std::nullopt;
        return;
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
    return layout_.positionAt(top_, textPoint(point));
}

QRect JournalView::cursorRect() { return rectAt(model_.cursor()); }

QRect JournalView::rectAt(Position cursor)
{
    const VisualLine line = layout_.lineOf(cursor);
    qreal y = margin - layout_.lineTop(top_);
    // Adds up row heights from the top row down and stops at the bottom edge, so a cursor far
    // below does not cause every row before it to be measured.
    for (std::size_t row = top_.row; row < cursor.row && y < viewport()->height(); ++row)
        y += layout_.rowHeight(row);
    // Empty for a cursor in a row before the top one or in a row that starts below the view. In
    // the top row, a line scrolled out of sight still gets a rectangle, above the first line
    // shown.
    if (cursor < Position { top_.row, 0 } || y >= viewport()->height())
        return {};
    y += layout_.lineTop(line);
    const qreal x = margin + layout_.cursorX(cursor);
    return QRectF(x, y, 1, layout_.lineHeight(line)).toAlignedRect();
}

void JournalView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    goalX_.reset();
    dragging_ = true;
    lastDragPoint_ = point;
    // Qt reports a third click as an ordinary press, so it is recognised by how soon and how near
    // it follows the double click.
    const bool tripleClick = sinceDoubleClick_.isValid()
        && sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
    // Cleared by any left press, so a fourth quick click places the cursor again.
    sinceDoubleClick_.invalidate();
    if (tripleClick) {
        const auto [from, to] = model_.lineAt(positionAt(point));
        select(from, to);
        return;
    }
    moveCursor(positionAt(point), event->modifiers() & Qt::ShiftModifier);
}

void JournalView::dragTo(QPoint point)
{
    lastDragPoint_ = point;
    moveCursor(positionAt(point), true);
}

void JournalView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    dragTo(point);
    // Past the top or bottom edge the text keeps scrolling while the button is held, faster
    // the farther away, with the timing of Qt's text editors.
    const QRect visible = viewport()->rect();
    // A running timer is not restarted, or steady mouse movement outside the view would keep
    // putting off the next scroll.
    if (visible.contains(point))
        autoScroll_.stop();
    else if (!autoScroll_.isActive())
        autoScroll_.start(100, this);
}

void JournalView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != autoScroll_.timerId())
        return QAbstractScrollArea::timerEvent(event);
    const QRect visible = viewport()->rect();
    const QPoint point = lastDragPoint_;
    // How far the pointer is past the top or bottom edge; zero or less when it has left only by
    // the side, where there is nothing to scroll.
    const int deltaY = std::max(visible.top() - point.y(), point.y() - visible.bottom());
    if (deltaY <= 0) {
        autoScroll_.stop();
        return;
    }
    const int delta = std::max(deltaY, 7);
    // Up to 7 pixels away gives 4900 / 49 = 100 ms, 14 pixels gives 25 ms and 70 pixels 1 ms.
    // Beyond that the division gives 0, and the timer fires as often as the event loop allows.
    autoScroll_.start(4900 / (delta * delta), this);
    scrollByLines(point.y() < visible.center().y() ? -1 : 1);
    // The pointer may be still, but after the scroll another line lies under it, so the selection
    // is extended again.
    dragTo(point);
}

void JournalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    autoScroll_.stop();
    // On X11 a selection made with the mouse is also the primary selection (middle-click paste).
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A plain click selects nothing and so leaves the primary selection of other programs in
    // place.
    if (model_.hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void JournalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    // Starts the time within which mousePressEvent() takes the next press for a triple click.
    // dragging_ is not set here, so moving the mouse with the second press held does not change
    // the selected word.
    sinceDoubleClick_.start();
    doubleClickPoint_ = point;
    const auto [from, to] = model_.wordAt(positionAt(point));
    select(from, to);
}

void JournalView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &JournalView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(model_.hasSelection());
    menu.addAction(tr("Select All"), this, &JournalView::selectAll)->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void JournalView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The cursor is painted only while the view has focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
}

void JournalView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void JournalView::selectAll()
{
    // Does the work of afterCursorChange() except for ensureCursorVisible(), so the text on screen
    // stays where it is instead of jumping to the cursor.
    const Position oldCursor = model_.cursor();
    const Position oldAnchor = model_.anchor();
    model_.selectAll();
    goalX_.reset();
    viewport()->update();
    if (model_.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (model_.cursor() != oldCursor || model_.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

QString JournalView::text() const { return model_.text(model_.start(), model_.end()); }

void JournalView::copy() const
{
    // With nothing selected the clipboard keeps what it holds.
    if (model_.hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}
