#include "reader/JournalView.h"

#include "journal/base/JournalError.h"
#include "journal/read/JournalIndex.h"
#include "journal/read/JournalLines.h"
#include "reader/JournalLoader.h"
#include "reader/JournalViewAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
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
// Lines shown above a match that find scrolled to, so that it is read in its context.
constexpr int linesAboveMatch = 3;

// Matches other than the current one, and the current one: light backgrounds with dark text
// read on any colour the view may have.
const QColor matchBackground(255, 236, 120);
const QColor currentMatchBackground(255, 150, 50);

std::shared_ptr<journal::JournalIndex> emptyJournal()
{
    auto index
        = std::make_shared<journal::JournalIndex>(std::make_unique<journal::MemoryBytes>(std::string()));
    index->loadSome(journal::JournalIndex::sliceBytes);
    return index;
}

} // namespace

JournalView::JournalView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , layout_(model_)
    , journal_(emptyJournal())
    , loader_(new JournalLoader(this))
    , loadingLabel_(new QLabel(viewport()))
{
    connect(loader_, &JournalLoader::progressed, this, &JournalView::loadProgressed);
    connect(loader_, &JournalLoader::ended, this, &JournalView::loadEnded);
    JournalViewAccessible::install();
    // A small note in the corner while the rest of a journal is read; it takes no input.
    loadingLabel_->setAccessibleName(tr("Loading journal"));
    loadingLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loadingLabel_->setAutoFillBackground(true);
    loadingLabel_->setBackgroundRole(QPalette::ToolTipBase);
    loadingLabel_->setForegroundRole(QPalette::ToolTipText);
    loadingLabel_->setContentsMargins(4, 1, 4, 1);
    loadingLabel_->hide();
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    layout_.setFont(font());
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &JournalView::onScrollBarAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (syncingScrollBar_)
            return;
        top_ = { static_cast<std::size_t>(value), 0 };
        settleTop();
        viewport()->update();
    });
    relayout();
}

JournalView::~JournalView() = default;

void JournalView::setJournal(std::string bytes)
{
    auto index
        = std::make_shared<journal::JournalIndex>(std::make_unique<journal::MemoryBytes>(std::move(bytes)));
    while (!index->loadSome(journal::JournalIndex::sliceBytes)) { }
    setRows(std::move(index));
}

void JournalView::load(std::unique_ptr<journal::ByteSource> bytes)
{
    auto index = std::make_shared<journal::JournalIndex>(std::move(bytes));
    // The first slice holds the first screen, and tells whether the journal can be read.
    index->loadSome(journal::JournalIndex::sliceBytes);
    if (const int error = JournalLoader::readError(*index))
        throw journal::JournalError::fromErrno("pread", error);
    setRows(index);
    loader_->start(std::move(index));
    if (loader_->isLoading()) {
        placeLoadingLabel();
        loadingLabel_->show();
    }
}

bool JournalView::isLoading() const { return loader_->isLoading(); }

void JournalView::loadProgressed()
{
    settleTop();
    viewport()->update();
    if (loader_->isLoading())
        placeLoadingLabel();
}

void JournalView::loadEnded(int error)
{
    loadingLabel_->hide();
    Q_EMIT loadFinished();
    if (toEndWhenLoaded_) {
        const bool extend = *toEndWhenLoaded_;
        toEndWhenLoaded_.reset();
        moveCursor(model_.end(), extend);
    }
    if (error != 0)
        Q_EMIT readFailed(error);
}

void JournalView::placeLoadingLabel()
{
    loadingLabel_->setText(tr("Loading\u2026 %1 %").arg(loader_->percent()));
    loadingLabel_->adjustSize();
    loadingLabel_->move(
        viewport()->width() - loadingLabel_->width() - 2, viewport()->height() - loadingLabel_->height() - 2);
}

void JournalView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    if (loader_->isLoading())
        placeLoadingLabel();
}

void JournalView::setRows(std::shared_ptr<journal::JournalIndex> index)
{
    // A load in progress ends here, and the old rows go first, so that two journals are
    // never held at once.
    loader_->stop();
    loadingLabel_->hide();
    toEndWhenLoaded_.reset();
    currentMatch_.reset();
    journal_.reset();
    model_.setRows(std::make_shared<journal::JournalLines>());
    layout_.invalidate();
    journal_ = std::move(index);
    model_.setRows(journal_);
    layout_.invalidate();
    top_ = {};
    goalX_.reset();
    settleTop();
    viewport()->update();
    Q_EMIT cursorMoved();
    Q_EMIT selectionChanged();
    Q_EMIT journalShown();
}

void JournalView::clear() { setRows(emptyJournal()); }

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

// As in Qt's text editors, the margin above the text is the text's own: it scrolls away with
// the first line, and the lines then start at the viewport's top.
qreal JournalView::topMargin() const { return top_ == VisualLine {} ? margin : 0; }

qreal JournalView::availableHeight() const { return std::max<qreal>(1, viewport()->height() - topMargin()); }

int JournalView::visibleLines() const
{
    // The bar's page: the lines that fit above the bottom margin.
    const qreal height = viewport()->height() - margin - 1 - topMargin();
    return std::max(1, static_cast<int>(height / fontMetrics().lineSpacing()));
}

QPointF JournalView::textPoint(QPoint viewportPoint) const
{
    return QPointF(viewportPoint.x() - margin, viewportPoint.y() - topMargin());
}

qreal JournalView::lineY(VisualLine line)
{
    qreal y = topMargin();
    for (VisualLine at = top_; at < line;) {
        y += layout_.lineHeight(at);
        const VisualLine next = layout_.stepped(at, 1);
        if (next == at)
            break;
        at = next;
    }
    for (VisualLine at = top_; line < at;) {
        at = layout_.stepped(at, -1);
        y -= layout_.lineHeight(at);
    }
    return y;
}

void JournalView::paintEvent(QPaintEvent* /*event*/)
{
    layout_.trimCache();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const Position from = model_.selectionStart();
    const Position to = model_.selectionEnd();
    const Position cursor = model_.cursor();
    const qreal firstY = topMargin() - layout_.lineTop(top_);
    const int bottom = viewport()->height();
    std::size_t endRow = top_.row;
    for (qreal y = firstY; endRow < model_.rowCount() && y < bottom; ++endRow)
        y += layout_.rowHeight(endRow);
    painted_ = matchesOnScreen(top_.row, endRow);
    // The current match stands out while it is what is selected; once the selection moves
    // on, it is a match like the others.
    const bool currentSelected = highlight_ && currentMatch_ && from != to
        && from == model_.positionOfByte(currentMatch_->offset)
        && to == model_.positionOfByte(currentMatch_->end());
    qreal y = firstY;
    for (std::size_t row = top_.row; row < endRow; ++row) {
        QTextLayout& layout = layout_.layoutOf(row);
        QList<QTextLayout::FormatRange> selections;
        for (const auto& [start, end] : painted_) {
            if (row < start.row || row > end.row)
                continue;
            QTextLayout::FormatRange range;
            range.start = row == start.row ? start.offset : 0;
            range.length
                = (row == end.row ? end.offset : static_cast<int>(layout.text().size())) - range.start;
            range.format.setBackground(matchBackground);
            range.format.setForeground(QColor(Qt::black));
            selections.append(range);
        }
        if (currentSelected && row >= from.row && row <= to.row) {
            QTextLayout::FormatRange range;
            range.start = row == from.row ? from.offset : 0;
            range.length = (row == to.row ? to.offset : static_cast<int>(layout.text().size())) - range.start;
            range.format.setBackground(currentMatchBackground);
            range.format.setForeground(QColor(Qt::black));
            selections.append(range);
        } else if (from != to && row >= from.row && row <= to.row) {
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

std::vector<std::pair<JournalView::Position, JournalView::Position>> JournalView::matchesOnScreen(
    std::size_t firstRow, std::size_t endRow) const
{
    std::vector<std::pair<Position, Position>> shown;
    if (!highlight_ || highlight_->matchesNothing() || journal_->rowCount() == 0)
        return shown;
    const std::size_t rows = journal_->rowCount();
    const std::uint64_t from = journal_->rowStart(std::min(firstRow, rows));
    const std::uint64_t to = journal_->rowStart(std::min(endRow, rows));
    try {
        // Only the bytes of the rows on screen are searched, whatever the journal's size.
        for (const journal::JournalSearch::Match& match :
            highlight_->matchesIn(journal_->source(), journal_->textEnd(), from, to)) {
            // A match that starts above the screen, in a long line cut into rows, shows from
            // the first row on screen.
            const Position start = std::max(model_.positionOfByte(match.offset), Position { firstRow, 0 });
            shown.emplace_back(start, model_.positionOfByte(match.end()));
        }
    } catch (const journal::JournalError&) {
        // A journal that cannot be read again shows no highlights; the text shows what it can.
    }
    return shown;
}

void JournalView::setHighlight(std::shared_ptr<const journal::JournalSearch> search)
{
    highlight_ = std::move(search);
    viewport()->update();
}

void JournalView::showMatch(journal::JournalSearch::Match match)
{
    const Position oldCursor = model_.cursor();
    const Position oldAnchor = model_.anchor();
    currentMatch_ = match;
    const Position start = model_.positionOfByte(match.offset);
    const Position end = model_.positionOfByte(match.end());
    model_.select(start, end);
    goalX_.reset();
    const VisualLine first = layout_.lineOf(start);
    const VisualLine last = layout_.lineOf(end);
    if (first < top_ || !layout_.isShown(last, top_, availableHeight() - coveredBottom_))
        top_ = layout_.stepped(first, -linesAboveMatch);
    settleTop();
    viewport()->update();
    if (model_.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (model_.cursor() != oldCursor || model_.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

void JournalView::setCoveredBottom(int pixels)
{
    if (pixels == coveredBottom_)
        return;
    coveredBottom_ = std::max(pixels, 0);
    settleTop();
    viewport()->update();
}

void JournalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    if (loader_->isLoading())
        placeLoadingLabel();
}

void JournalView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void JournalView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

void JournalView::settleTop()
{
    // The last screenful keeps the text's margin below its last line.
    const VisualLine highest = layout_.topShowingAtBottom(
        layout_.lastLine(), viewport()->height() - 2 * margin - 1 - coveredBottom_);
    if (top_ > highest)
        top_ = highest;
    // A highest top inside a row still needs one more value for the bar to reach the end.
    const std::size_t maximum = highest.row + (highest.line > 0 ? 1 : 0);
    const std::size_t value = top_ == highest ? maximum : top_.row;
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
    top_ = layout_.stepped(top_, lines);
    settleTop();
    viewport()->update();
}

void JournalView::onScrollBarAction(int action)
{
    // The bar counts rows, but its arrows move by lines on screen and its trough by a page, as
    // a text editor's do: a row that wraps into many lines must not be skipped.
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        scrollByLines(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        scrollByLines(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        pageScroll(1);
        break;
    case QAbstractSlider::SliderPageStepSub:
        pageScroll(-1);
        break;
    default:
        return;
    }
    viewport()->update();
    // The bar applies its own step after this; where we scrolled to is what it must show.
    QScrollBar* bar = verticalScrollBar();
    syncingScrollBar_ = true;
    bar->setSliderPosition(bar->value());
    syncingScrollBar_ = false;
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

void JournalView::ensureCursorVisible()
{
    const VisualLine line = layout_.lineOf(model_.cursor());
    if (line < top_)
        top_ = line;
    else if (!layout_.isShown(line, top_, availableHeight()))
        top_ = layout_.topShowingAtBottom(line, availableHeight());
    settleTop();
}

void JournalView::afterCursorChange(Position oldCursor, Position oldAnchor)
{
    ensureCursorVisible();
    viewport()->update();
    if (model_.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (model_.cursor() != oldCursor || model_.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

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
    model_.select(model_.clamped(anchor), model_.clamped(cursor));
    goalX_.reset();
    afterCursorChange(oldCursor, oldAnchor);
}

JournalView::Position JournalView::lineMoved(Position from, int lines)
{
    if (!goalX_)
        goalX_ = layout_.cursorX(from);
    const VisualLine line = layout_.lineOf(from);
    const VisualLine target = layout_.stepped(line, lines);
    if (target == line)
        return lines > 0 ? layout_.lineEnd(from) : layout_.lineStart(from);
    return layout_.positionOnLine(target, *goalX_);
}

bool JournalView::pageScroll(int direction)
{
    // As in Qt's editors: the first line not wholly shown becomes the top (a page down), or the
    // top goes down to the bottom (a page up). False when the text's end (or start) was on
    // screen already.
    const qreal height = viewport()->height();
    VisualLine line = top_;
    if (direction > 0) {
        for (qreal y = topMargin();; y += layout_.lineHeight(line), line = layout_.stepped(line, 1)) {
            if (layout_.stepped(line, 1) == line)
                return false;
            if (y + layout_.lineHeight(line) > height)
                break;
        }
    } else {
        for (qreal used = 0;;) {
            const VisualLine above = layout_.stepped(line, -1);
            if (above == line) {
                top_ = line;
                settleTop();
                return false;
            }
            if (used + layout_.lineHeight(above) > height)
                break;
            used += layout_.lineHeight(above);
            line = above;
        }
    }
    top_ = line;
    settleTop();
    return true;
}

void JournalView::pageMove(int direction, bool extend)
{
    // The cursor keeps its height on screen, moving by whole lines and keeping its column; with
    // the end (or start) on screen it goes to the last (or first) line.
    ensureCursorVisible();
    const Position cursor = model_.cursor();
    const qreal before = lineY(layout_.lineOf(cursor));
    const qreal targetY = pageScroll(direction) ? before : direction * viewport()->height();
    if (!goalX_)
        goalX_ = layout_.cursorX(cursor);
    VisualLine at = layout_.lineOf(cursor);
    for (;;) {
        const VisualLine next = layout_.stepped(at, direction);
        if (next == at)
            break;
        at = next;
        const qreal y = lineY(at);
        if (direction > 0 ? y >= targetY : y <= targetY)
            break;
    }
    const std::optional<qreal> goal = goalX_;
    moveCursor(at == layout_.lineOf(cursor) ? cursor : layout_.positionOnLine(at, *goalX_), extend);
    goalX_ = goal;
    viewport()->update();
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
        const bool extend = event->matches(move.select);
        if (!extend && !event->matches(move.move))
            continue;
        const QKeySequence::StandardKey key = move.move;
        if (key == QKeySequence::MoveToNextPage || key == QKeySequence::MoveToPreviousPage)
            return pageMove(key == QKeySequence::MoveToNextPage ? 1 : -1, extend);
        Position to = cursor;
        toEndWhenLoaded_.reset();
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
            if (loader_->isLoading())
                toEndWhenLoaded_ = extend;
            break;
        default:
            break;
        }
        const std::optional<qreal> goal = goalX_;
        moveCursor(to, extend);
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
    qreal y = topMargin() - layout_.lineTop(top_);
    for (std::size_t row = top_.row; row < cursor.row && y < viewport()->height(); ++row)
        y += layout_.rowHeight(row);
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
    toEndWhenLoaded_.reset();
    dragging_ = true;
    lastDragPoint_ = point;
    const bool tripleClick = sinceDoubleClick_.isValid()
        && sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance();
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
    const int deltaY = std::max(visible.top() - point.y(), point.y() - visible.bottom());
    if (deltaY <= 0) {
        autoScroll_.stop();
        return;
    }
    const int delta = std::max(deltaY, 7);
    autoScroll_.start(4900 / (delta * delta), this);
    scrollByLines(point.y() < visible.center().y() ? -1 : 1);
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
    if (model_.hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void JournalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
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
    viewport()->update();
}

void JournalView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void JournalView::selectAll()
{
    const Position oldCursor = model_.cursor();
    const Position oldAnchor = model_.anchor();
    model_.selectAll();
    goalX_.reset();
    if (loader_->isLoading())
        toEndWhenLoaded_ = true;
    viewport()->update();
    if (model_.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (model_.cursor() != oldCursor || model_.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

QString JournalView::text()
{
    loader_->finish();
    return model_.text(model_.start(), model_.end());
}

QString JournalView::selectedText()
{
    if (toEndWhenLoaded_ == true)
        loader_->finish();
    return model_.selectedText();
}

void JournalView::copy()
{
    if (model_.hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}
