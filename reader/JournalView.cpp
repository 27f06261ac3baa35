#include "reader/JournalView.h"

#include "journal/base/JournalError.h"
#include "journal/read/FileBytes.h"
#include "journal/read/JournalIndex.h"
#include "journal/read/JournalLines.h"
#include "journal/search/FilteredRows.h"
#include "journal/search/JournalSearch.h"
#include "reader/EntryMoves.h"
#include "reader/JournalLoader.h"
#include "reader/JournalViewLayout.h"
#include "reader/JournalViewModel.h"
#include "reader/RowDecorations.h"

#include <QApplication>
#include <QBasicTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Space between the frame and the text, as in Qt's own text editors.
constexpr int margin = 4;
// Lines shown above a match that find scrolled to, so that it is read in its context.
constexpr int linesAboveMatch = 3;

std::shared_ptr<journal::JournalIndex> emptyJournal()
{
    auto index
        = std::make_shared<journal::JournalIndex>(std::make_unique<journal::MemoryBytes>(std::string()));
    index->loadSome(journal::JournalIndex::sliceBytes);
    return index;
}

} // namespace

class JournalView::Private {
public:
    explicit Private(JournalView* view)
        : q(view)
        , layout(model)
        , journal(emptyJournal())
        , loader(new JournalLoader(view))
        , loadingLabel(new QLabel(view->viewport()))
    {
    }

    // A line on screen, and where it is in the viewport.
    struct ScreenLine {
        VisualLine line;
        qreal y = 0;
        qreal height = 0;
    };
    // The lines on screen from the top one down, laid out once for each top, size, layout and
    // row count, and asked by painting, hit-testing, paging and the screen readers' rectangles.
    const std::vector<ScreenLine>& screen();
    // The screen line a line is, when it is on screen.
    const ScreenLine* onScreen(VisualLine line);

    void setRows(std::shared_ptr<journal::JournalIndex> index);
    // The matches to highlight in the rows painted, as places in them.
    std::vector<std::pair<Position, Position>> matchesOnScreen(
        std::size_t firstRow, std::size_t endRow) const;
    RowDecorations decorations(std::size_t firstRow, std::size_t endRow);
    // Scrolling, by lines on screen; the top never goes past the last screenful.
    void scrollByLines(int lines);
    void onScrollBarAction(int action);
    // Keeps the top within the last screenful and the scroll bar in step with it.
    void settleTop();
    // Lays out anew after the width, font or wrapping changed.
    void relayout();
    int visibleLines() const;
    qreal availableHeight() const;
    QPointF textPoint(QPoint viewportPoint) const;
    qreal topMargin() const;
    // Where a line's top is in the viewport, from the line at the top.
    qreal lineY(VisualLine line);
    // Whether the line is wholly shown above a height of the viewport.
    bool shownAbove(VisualLine line, qreal bottom);

    void moveCursor(Position to, bool extend);
    void afterCursorChange(Position oldCursor, Position oldAnchor);
    void ensureCursorVisible();
    // The cursor moved by screen lines, keeping to the column of the last sideways move.
    Position lineMoved(Position from, int lines);
    bool pageScroll(int direction);
    void pageMove(int direction, bool extend);
    void dragTo(QPoint point);
    // One slice of a load; the rows that arrived join the view.
    void loadProgressed();
    void loadEnded(int error);
    void placeLoadingLabel();

    // The journal's byte at a place shown, and where a byte of the journal is shown, if it is.
    std::uint64_t journalByte(Position at) const;
    std::optional<Position> shownPosition(std::uint64_t byte) const;
    // Screen lines from the top to the cursor's line, when it is on screen.
    std::optional<int> linesAboveCursor();
    // Selects between two bytes of the journal with the cursor's line that many lines below the
    // top; false when the cursor's byte is not shown.
    bool placeAt(std::uint64_t anchorByte, std::uint64_t cursorByte, int linesAbove);
    // Puts the caret where it is waiting to go, once the entries shown reach it.
    void placePending();
    void paintSeparators(QPainter& painter, const std::vector<ScreenLine>& lines);

    JournalView* const q;
    JournalViewModel model;
    JournalViewLayout layout;
    std::shared_ptr<journal::JournalIndex> journal;
    // Only these entries are shown, when set.
    std::shared_ptr<journal::FilteredRows> filtered;
    // Where the caret goes once the entries shown reach it: bytes of the journal.
    struct Pending {
        std::uint64_t anchor;
        std::uint64_t cursor;
        int linesAbove;
    };
    std::optional<Pending> pending;
    // The rows of the entries shown so far.
    std::size_t shownRows = 0;
    std::vector<std::size_t> separators;
    std::shared_ptr<const journal::JournalSearch> highlight;
    std::optional<journal::JournalSearch::Match> currentMatch;
    std::vector<std::pair<Position, Position>> painted;
    int coveredBottom = 0;
    VisualLine top;
    // Reads the rest of the journal after its first screen.
    JournalLoader* loader;
    QLabel* loadingLabel;
    // Ctrl+End (or a selection to the end) while loading goes on to the end once it is known:
    // whether to extend the selection, when it does.
    std::optional<bool> toEndWhenLoaded;
    std::optional<qreal> goalX;
    bool syncingScrollBar = false;
    int wheelDelta = 0;
    // Mouse selection: a drag that goes on past the edges scrolls on its own.
    QBasicTimer autoScroll;
    QPoint lastDragPoint;
    bool dragging = false;
    // A press soon after a double-click at the same place selects the line.
    QElapsedTimer sinceDoubleClick;
    QPoint doubleClickPoint;

private:
    struct ScreenKey {
        VisualLine top;
        int height = -1;
        std::size_t rows = 0;
        unsigned layouts = 0;
        bool operator==(const ScreenKey&) const = default;
    };
    ScreenKey screenKey_;
    std::vector<ScreenLine> screen_;
};

JournalView::JournalView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , d(std::make_unique<Private>(this))
{
    connect(d->loader, &JournalLoader::progressed, this, [this] { d->loadProgressed(); });
    connect(d->loader, &JournalLoader::ended, this, [this](int error) { d->loadEnded(error); });
    // A small note in the corner while the rest of a journal is read; it takes no input.
    d->loadingLabel->setAccessibleName(tr("Loading journal"));
    d->loadingLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    d->loadingLabel->setAutoFillBackground(true);
    d->loadingLabel->setBackgroundRole(QPalette::ToolTipBase);
    d->loadingLabel->setForegroundRole(QPalette::ToolTipText);
    d->loadingLabel->setContentsMargins(4, 1, 4, 1);
    d->loadingLabel->hide();
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    d->layout.setFont(font());
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
        [this](int action) { d->onScrollBarAction(action); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (d->syncingScrollBar)
            return;
        d->top = { static_cast<std::size_t>(value), 0 };
        d->settleTop();
        viewport()->update();
    });
    d->relayout();
}

JournalView::~JournalView() = default;

std::shared_ptr<const journal::JournalIndex> JournalView::journal() const { return d->journal; }
const JournalViewModel& JournalView::model() const { return d->model; }
std::size_t JournalView::rowCount() const { return d->model.rowCount(); }
bool JournalView::wordWrap() const { return d->layout.wordWrap(); }
JournalView::Position JournalView::cursorPosition() const { return d->model.cursor(); }
JournalView::Position JournalView::anchorPosition() const { return d->model.anchor(); }
std::size_t JournalView::topRow() const { return d->top.row; }
int JournalView::topLine() const { return d->top.line; }
const journal::JournalSearch* JournalView::highlight() const { return d->highlight.get(); }
std::optional<journal::SearchMatch> JournalView::currentMatch() const { return d->currentMatch; }

const std::vector<std::pair<JournalView::Position, JournalView::Position>>&
JournalView::highlightedMatches() const
{
    return d->painted;
}

std::pair<JournalView::Position, JournalView::Position> JournalView::lineOnScreen(Position at)
{
    return { d->layout.lineStart(at), d->layout.lineEnd(at) };
}

void JournalView::setJournal(std::string bytes)
{
    auto index
        = std::make_shared<journal::JournalIndex>(std::make_unique<journal::MemoryBytes>(std::move(bytes)));
    while (!index->loadSome(journal::JournalIndex::sliceBytes)) { }
    d->setRows(std::move(index));
}

void JournalView::load(std::unique_ptr<journal::ByteSource> bytes)
{
    auto index = std::make_shared<journal::JournalIndex>(std::move(bytes));
    // The first slice holds the first screen, and tells whether the journal can be read.
    index->loadSome(journal::JournalIndex::sliceBytes);
    if (const int error = JournalLoader::readError(*index))
        throw journal::JournalError::fromErrno("pread", error);
    d->setRows(index);
    d->loader->start(std::move(index));
    if (d->loader->isLoading()) {
        d->placeLoadingLabel();
        d->loadingLabel->show();
    }
}

bool JournalView::isLoading() const { return d->loader->isLoading(); }

void JournalView::Private::loadProgressed()
{
    settleTop();
    q->viewport()->update();
    if (loader->isLoading())
        placeLoadingLabel();
    Q_EMIT q->rowsArrived();
}

void JournalView::Private::loadEnded(int error)
{
    loadingLabel->hide();
    Q_EMIT q->loadFinished();
    if (toEndWhenLoaded) {
        const bool extend = *toEndWhenLoaded;
        toEndWhenLoaded.reset();
        moveCursor(model.end(), extend);
    }
    if (error != 0)
        Q_EMIT q->readFailed(error);
}

void JournalView::Private::placeLoadingLabel()
{
    loadingLabel->setText(JournalView::tr("Loading\u2026 %1 %").arg(loader->percent()));
    loadingLabel->adjustSize();
    // Above the find bar, so that a search's partial answer is seen to be partial.
    loadingLabel->move(q->viewport()->width() - loadingLabel->width() - 2,
        q->viewport()->height() - coveredBottom - loadingLabel->height() - 2);
}

void JournalView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    if (d->loader->isLoading())
        d->placeLoadingLabel();
}

void JournalView::Private::setRows(std::shared_ptr<journal::JournalIndex> index)
{
    // A load in progress ends here, and the old rows go first, so that two journals are
    // never held at once.
    loader->stop();
    loadingLabel->hide();
    toEndWhenLoaded.reset();
    currentMatch.reset();
    const bool wasFiltered = filtered != nullptr;
    filtered.reset();
    pending.reset();
    journal.reset();
    model.setRows(std::make_shared<journal::JournalLines>());
    layout.invalidate();
    journal = std::move(index);
    model.setRows(journal);
    layout.invalidate();
    top = {};
    goalX.reset();
    settleTop();
    q->viewport()->update();
    Q_EMIT q->cursorMoved();
    Q_EMIT q->selectionChanged();
    if (wasFiltered)
        Q_EMIT q->entriesLeft();
    Q_EMIT q->journalShown();
}

void JournalView::clear() { d->setRows(emptyJournal()); }

void JournalView::setWordWrap(bool wrap)
{
    if (wrap == d->layout.wordWrap())
        return;
    d->layout.setWordWrap(wrap);
    d->relayout();
}

void JournalView::Private::relayout()
{
    layout.setFont(q->font());
    layout.setWidth(q->viewport()->width() - 2 * margin);
    top.line = std::min(top.line, layout.lineCount(top.row) - 1);
    settleTop();
    q->viewport()->update();
}

// As in Qt's text editors, the margin above the text is the text's own: it scrolls away with
// the first line, and the lines then start at the viewport's top.
qreal JournalView::Private::topMargin() const { return top == VisualLine {} ? margin : 0; }

qreal JournalView::Private::availableHeight() const
{
    return std::max<qreal>(1, q->viewport()->height() - topMargin());
}

int JournalView::Private::visibleLines() const
{
    // The bar's page: the lines that fit above the bottom margin.
    const qreal height = q->viewport()->height() - margin - 1 - topMargin();
    return std::max(1, static_cast<int>(height / q->fontMetrics().lineSpacing()));
}

QPointF JournalView::Private::textPoint(QPoint viewportPoint) const
{
    return QPointF(viewportPoint.x() - margin, viewportPoint.y() - topMargin());
}

const std::vector<JournalView::Private::ScreenLine>& JournalView::Private::screen()
{
    const ScreenKey key { top, q->viewport()->height(), model.rowCount(), layout.generation() };
    if (key == screenKey_)
        return screen_;
    screenKey_ = key;
    screen_.clear();
    VisualLine at = top;
    for (qreal y = topMargin(); y < key.height;) {
        const qreal height = layout.lineHeight(at);
        screen_.push_back({ at, y, height });
        y += height;
        const VisualLine next = layout.stepped(at, 1);
        if (next == at)
            break;
        at = next;
    }
    return screen_;
}

const JournalView::Private::ScreenLine* JournalView::Private::onScreen(VisualLine line)
{
    const std::vector<ScreenLine>& lines = screen();
    const auto found = std::lower_bound(lines.begin(), lines.end(), line,
        [](const ScreenLine& shown, VisualLine wanted) { return shown.line < wanted; });
    return found != lines.end() && found->line == line ? &*found : nullptr;
}

bool JournalView::Private::shownAbove(VisualLine line, qreal height)
{
    const ScreenLine* shown = onScreen(line);
    return shown != nullptr && shown->y - topMargin() + shown->height <= height;
}

qreal JournalView::Private::lineY(VisualLine line)
{
    if (const ScreenLine* shown = onScreen(line))
        return shown->y;
    qreal y = topMargin();
    for (VisualLine at = top; at < line;) {
        y += layout.lineHeight(at);
        const VisualLine next = layout.stepped(at, 1);
        if (next == at)
            break;
        at = next;
    }
    for (VisualLine at = top; line < at;) {
        at = layout.stepped(at, -1);
        y -= layout.lineHeight(at);
    }
    return y;
}

void JournalView::paintEvent(QPaintEvent* /*event*/)
{
    d->layout.trimCache();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const std::vector<Private::ScreenLine>& screen = d->screen();
    if (screen.empty()) {
        d->painted.clear();
        return;
    }
    const RowDecorations decorations = d->decorations(screen.front().line.row, screen.back().line.row + 1);
    const Position cursor = d->model.cursor();
    std::size_t drawn = SIZE_MAX;
    for (const Private::ScreenLine& line : screen) {
        const std::size_t row = line.line.row;
        if (row == drawn)
            continue;
        drawn = row;
        QTextLayout& layout = d->layout.layoutOf(row);
        const QPointF origin(margin, line.y - d->layout.lineTop(line.line));
        layout.draw(&painter, origin, decorations.forRow(row, static_cast<int>(layout.text().size())));
        if (hasFocus() && row == cursor.row)
            layout.drawCursor(&painter, origin, cursor.offset);
    }
    d->paintSeparators(painter, screen);
}

void JournalView::Private::paintSeparators(QPainter& painter, const std::vector<ScreenLine>& lines)
{
    separators.clear();
    if (!filtered)
        return;
    // A thin line over the first row of an entry that does not follow the one above it in the
    // journal: something was left out between them.
    painter.setPen(q->palette().color(QPalette::Mid));
    for (const ScreenLine& line : lines) {
        const std::size_t row = line.line.row;
        if (line.line.line != 0 || row >= filtered->rowCount() || row == 0)
            continue;
        const std::size_t entry = filtered->entryOfRow(row);
        if (filtered->firstRow(entry) != row || filtered->followsPrevious(entry))
            continue;
        const int y = static_cast<int>(std::floor(line.y));
        painter.drawLine(0, y, q->viewport()->width() - 1, y);
        separators.push_back(row);
    }
}

RowDecorations JournalView::Private::decorations(std::size_t firstRow, std::size_t endRow)
{
    RowDecorations decorations;
    painted = matchesOnScreen(firstRow, endRow);
    decorations.matches = painted;
    const Position from = model.selectionStart();
    const Position to = model.selectionEnd();
    decorations.selection = { from, to };
    // The current match stands out while it is what is selected; once the selection moves
    // on, it is a match like the others.
    decorations.selectionIsCurrentMatch = highlight && currentMatch && from != to
        && from == shownPosition(currentMatch->offset) && to == shownPosition(currentMatch->end());
    decorations.selectionBackground = q->palette().brush(QPalette::Highlight);
    decorations.selectionText = q->palette().brush(QPalette::HighlightedText);
    return decorations;
}

std::vector<std::pair<JournalView::Position, JournalView::Position>> JournalView::Private::matchesOnScreen(
    std::size_t firstRow, std::size_t endRow) const
{
    std::vector<std::pair<Position, Position>> shown;
    if (!highlight || highlight->matchesNothing() || journal->rowCount() == 0)
        return shown;
    if (filtered) {
        if (filtered->entryCount() == 0)
            return shown;
        // Each entry on screen is searched over its part on screen, and its matches shown
        // where the entry is.
        const std::size_t rows = filtered->rowCount();
        const std::uint64_t from = filtered->rowStart(std::min(firstRow, rows));
        const std::uint64_t to = filtered->rowStart(std::min(endRow, rows));
        try {
            for (std::size_t entry = filtered->entryOfRow(firstRow); entry < filtered->entryCount();
                 ++entry) {
                const std::uint64_t entryShown = filtered->entryShownStart(entry);
                const std::uint64_t entryShownEnd
                    = entryShown + (filtered->entryEnd(entry) - filtered->entryStart(entry));
                if (entryShown >= to)
                    break;
                const std::uint64_t start = filtered->entryStart(entry);
                const std::uint64_t searchFrom = start + (std::max(from, entryShown) - entryShown);
                const std::uint64_t searchTo = start + (std::min(to, entryShownEnd) - entryShown);
                for (const journal::JournalSearch::Match& match :
                    highlight->matchesIn(journal->source(), journal->textEnd(), searchFrom, searchTo)) {
                    const std::uint64_t offset = entryShown + (std::max(match.offset, start) - start);
                    const Position at = std::max(model.positionOfByte(offset), Position { firstRow, 0 });
                    shown.emplace_back(at, model.positionOfByte(entryShown + (match.end() - start)));
                }
            }
        } catch (const journal::JournalError&) {
            // As below: the text shows what it can, without highlights.
        }
        return shown;
    }
    const std::size_t rows = journal->rowCount();
    const std::uint64_t from = journal->rowStart(std::min(firstRow, rows));
    const std::uint64_t to = journal->rowStart(std::min(endRow, rows));
    try {
        // Only the bytes of the rows on screen are searched, whatever the journal's size.
        for (const journal::JournalSearch::Match& match :
            highlight->matchesIn(journal->source(), journal->textEnd(), from, to)) {
            // A match that starts above the screen, in a long line cut into rows, shows from
            // the first row on screen.
            const Position start = std::max(model.positionOfByte(match.offset), Position { firstRow, 0 });
            shown.emplace_back(start, model.positionOfByte(match.end()));
        }
    } catch (const journal::JournalError&) {
        // A journal that cannot be read again shows no highlights; the text shows what it can.
    }
    return shown;
}

void JournalView::setHighlight(std::shared_ptr<const journal::JournalSearch> search)
{
    d->highlight = std::move(search);
    viewport()->update();
}

void JournalView::showMatch(journal::SearchMatch match)
{
    const Position oldCursor = d->model.cursor();
    const Position oldAnchor = d->model.anchor();
    d->currentMatch = match;
    d->pending.reset();
    const std::optional<Position> shownStart = d->shownPosition(match.offset);
    const std::optional<Position> shownEnd = d->shownPosition(match.end());
    if (!shownStart || !shownEnd) {
        // The entries shown have not reached it yet.
        d->pending = Private::Pending { match.offset, match.end(), linesAboveMatch };
        d->placePending();
        return;
    }
    const Position start = *shownStart;
    const Position end = *shownEnd;
    d->model.select(start, end);
    d->goalX.reset();
    const VisualLine first = d->layout.lineOf(start);
    const VisualLine last = d->layout.lineOf(end);
    if (first < d->top || !d->shownAbove(last, d->availableHeight() - d->coveredBottom))
        d->top = d->layout.stepped(first, -linesAboveMatch);
    d->settleTop();
    viewport()->update();
    if (d->model.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (d->model.cursor() != oldCursor || d->model.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

bool JournalView::followFile(const std::string& path)
{
    auto* bytes = dynamic_cast<journal::FileBytes*>(&d->journal->source());
    if (!bytes)
        return false;
    const std::uint64_t size = bytes->fileSize();
    if (!bytes->isFileAt(path) || size < bytes->length())
        return false;
    const std::uint64_t end = bytes->lastLineEnd(bytes->length(), size);
    if (end == bytes->length())
        return true;
    // The entries shown are of the journal as it was: the view goes back to the whole of it.
    showWholeJournal();
    const bool followEnd
        = !d->loader->isLoading() && !d->model.hasSelection() && d->model.cursor() == d->model.end();
    bytes->extendTo(end);
    const std::uint64_t oldEnd = d->journal->textEnd();
    if (d->journal->resumeAfterGrowth()) {
        // The rows up to the old end are counted again at once, so that none leaves the view.
        while (d->journal->loadedBytes() <= oldEnd
            && !d->journal->loadSome(journal::JournalIndex::sliceBytes)) { }
        if (!d->journal->complete())
            d->loader->start(d->journal);
    }
    // The rows that were counted again may have changed: the last one went on.
    d->model.trimCache();
    d->layout.invalidate();
    if (followEnd && d->journal->complete())
        d->moveCursor(d->model.end(), false);
    d->settleTop();
    viewport()->update();
    Q_EMIT rowsArrived();
    if (d->journal->complete())
        Q_EMIT loadFinished();
    return true;
}

void JournalView::showNote(const QString& text)
{
    d->loadingLabel->setText(text);
    d->loadingLabel->adjustSize();
    d->loadingLabel->move(viewport()->width() - d->loadingLabel->width() - 2,
        viewport()->height() - d->loadingLabel->height() - 2);
    d->loadingLabel->show();
    QTimer::singleShot(3000, d->loadingLabel, [this] {
        if (!d->loader->isLoading())
            d->loadingLabel->hide();
    });
}

void JournalView::showRowAtTop(std::size_t row, bool extend)
{
    d->pending.reset();
    const Position oldCursor = d->model.cursor();
    const Position oldAnchor = d->model.anchor();
    d->toEndWhenLoaded.reset();
    d->goalX.reset();
    d->model.moveCursor(d->model.clamped({ row, 0 }), extend);
    d->top = d->layout.stepped(d->layout.lineOf(d->model.cursor()), -1);
    d->settleTop();
    viewport()->update();
    if (d->model.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (d->model.cursor() != oldCursor || d->model.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

void JournalView::setCoveredBottom(int pixels)
{
    if (pixels == d->coveredBottom)
        return;
    d->coveredBottom = std::max(pixels, 0);
    d->settleTop();
    viewport()->update();
    if (d->loader->isLoading())
        d->placeLoadingLabel();
}

int JournalView::loadedPercent() const { return d->loader->isLoading() ? d->loader->percent() : 100; }

std::pair<std::uint64_t, std::uint64_t> JournalView::selectedBytes() const
{
    return { d->journalByte(d->model.selectionStart()), d->journalByte(d->model.selectionEnd()) };
}

std::uint64_t JournalView::Private::journalByte(Position at) const
{
    const std::uint64_t shown = model.journalOffset(at);
    return filtered ? filtered->journalOffset(shown) : shown;
}

std::optional<JournalView::Position> JournalView::Private::shownPosition(std::uint64_t byte) const
{
    if (!filtered)
        return model.positionOfByte(byte);
    const std::optional<std::uint64_t> shown = filtered->shownOffset(byte);
    if (!shown)
        return std::nullopt;
    return model.positionOfByte(*shown);
}

std::optional<int> JournalView::Private::linesAboveCursor()
{
    const VisualLine line = layout.lineOf(model.cursor());
    const std::vector<ScreenLine>& lines = screen();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].line == line)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

bool JournalView::Private::placeAt(std::uint64_t anchorByte, std::uint64_t cursorByte, int linesAbove)
{
    const std::optional<Position> cursor = shownPosition(cursorByte);
    if (!cursor)
        return false;
    const std::optional<Position> anchor = shownPosition(anchorByte);
    model.select(anchor ? *anchor : *cursor, *cursor);
    top = layout.stepped(layout.lineOf(*cursor), -linesAbove);
    settleTop();
    return true;
}

void JournalView::Private::placePending()
{
    if (!pending || !filtered)
        return;
    const std::optional<std::size_t> entry = filtered->entryReaching(pending->cursor);
    // Entries arrive in the journal's order: the first one to reach the byte is its own or the
    // next one shown after it.
    if (!entry && !filtered->complete())
        return;
    const Pending place = *pending;
    pending.reset();
    const Position oldCursor = model.cursor();
    const Position oldAnchor = model.anchor();
    if (!entry || !placeAt(place.anchor, place.cursor, place.linesAbove)) {
        // Past the last entry shown: the last one.
        const std::size_t count = filtered->entryCount();
        const Position start = entry ? Position { filtered->firstRow(*entry), 0 }
            : count > 0              ? Position { filtered->firstRow(count - 1), 0 }
                                     : model.start();
        model.select(start, start);
        top = layout.stepped(layout.lineOf(start), -place.linesAbove);
        settleTop();
    }
    goalX.reset();
    q->viewport()->update();
    if (model.cursor() != oldCursor)
        Q_EMIT q->cursorMoved();
    if (model.cursor() != oldCursor || model.anchor() != oldAnchor)
        Q_EMIT q->selectionChanged();
}

void JournalView::showEntries(std::shared_ptr<journal::FilteredRows> rows)
{
    if (rows == d->filtered)
        return;
    const std::uint64_t anchorByte = d->journalByte(d->model.anchor());
    const std::uint64_t cursorByte = d->journalByte(d->model.cursor());
    const int linesAbove = d->linesAboveCursor().value_or(linesAboveMatch);
    const Position oldCursor = d->model.cursor();
    const Position oldAnchor = d->model.anchor();
    d->toEndWhenLoaded.reset();
    d->pending.reset();
    d->goalX.reset();
    d->filtered = std::move(rows);
    d->shownRows = d->filtered ? d->filtered->rowCount() : 0;
    if (d->filtered)
        d->model.setRows(d->filtered);
    else
        d->model.setRows(d->journal);
    d->layout.invalidate();
    d->top = {};
    d->settleTop();
    if (d->filtered) {
        d->pending = Private::Pending { anchorByte, cursorByte, linesAbove };
        d->placePending();
    } else {
        d->placeAt(anchorByte, cursorByte, linesAbove);
    }
    viewport()->update();
    if (d->model.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (d->model.cursor() != oldCursor || d->model.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

void JournalView::entriesGrew()
{
    // Before its first entry the view showed one empty row of its own, which is now the first
    // entry's; any other row shown keeps its text as entries are added after it.
    if (d->shownRows == 0) {
        d->model.trimCache();
        d->layout.invalidate();
    }
    d->shownRows = d->filtered ? d->filtered->rowCount() : 0;
    d->model.rowsGrew();
    d->placePending();
    d->settleTop();
    viewport()->update();
}

void JournalView::showWholeJournal()
{
    if (!d->filtered)
        return;
    showEntries(nullptr);
    Q_EMIT entriesLeft();
}

const journal::FilteredRows* JournalView::filteredRows() const { return d->filtered.get(); }

const std::vector<std::size_t>& JournalView::separatorsPainted() const { return d->separators; }

QMetaObject::Connection JournalView::watch(Event event, QObject* context, std::function<void()> slot)
{
    switch (event) {
    case Event::JournalShown:
        return connect(this, &JournalView::journalShown, context, std::move(slot));
    case Event::LoadFinished:
        return connect(this, &JournalView::loadFinished, context, std::move(slot));
    case Event::SelectionChanged:
        return connect(this, &JournalView::selectionChanged, context, std::move(slot));
    case Event::EntriesLeft:
        return connect(this, &JournalView::entriesLeft, context, std::move(slot));
    }
    return {};
}

void JournalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    d->relayout();
    if (d->loader->isLoading())
        d->placeLoadingLabel();
}

void JournalView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        d->relayout();
}

void JournalView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

void JournalView::Private::settleTop()
{
    // The last screenful keeps the text's margin below its last line.
    const VisualLine highest = layout.topShowingAtBottom(
        layout.lastLine(), q->viewport()->height() - 2 * margin - 1 - coveredBottom);
    if (top > highest)
        top = highest;
    // A highest top inside a row still needs one more value for the bar to reach the end.
    const std::size_t maximum = highest.row + (highest.line > 0 ? 1 : 0);
    const std::size_t value = top == highest ? maximum : top.row;
    syncingScrollBar = true;
    QScrollBar* bar = q->verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::min<std::size_t>(maximum, INT_MAX)));
    bar->setPageStep(visibleLines());
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(std::min<std::size_t>(value, INT_MAX)));
    syncingScrollBar = false;
}

void JournalView::Private::scrollByLines(int lines)
{
    top = layout.stepped(top, lines);
    settleTop();
    q->viewport()->update();
}

void JournalView::Private::onScrollBarAction(int action)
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
    q->viewport()->update();
    // The bar applies its own step after this; where we scrolled to is what it must show.
    QScrollBar* bar = q->verticalScrollBar();
    syncingScrollBar = true;
    bar->setSliderPosition(bar->value());
    syncingScrollBar = false;
}

void JournalView::wheelEvent(QWheelEvent* event)
{
    d->wheelDelta += event->angleDelta().y();
    const int steps = d->wheelDelta / 120;
    d->wheelDelta -= steps * 120;
    if (steps != 0)
        d->scrollByLines(-steps * QGuiApplication::styleHints()->wheelScrollLines());
    event->accept();
}

void JournalView::Private::ensureCursorVisible()
{
    const VisualLine line = layout.lineOf(model.cursor());
    if (line < top)
        top = line;
    else if (!shownAbove(line, availableHeight()))
        top = layout.topShowingAtBottom(line, availableHeight());
    settleTop();
}

void JournalView::Private::afterCursorChange(Position oldCursor, Position oldAnchor)
{
    ensureCursorVisible();
    q->viewport()->update();
    if (model.cursor() != oldCursor)
        Q_EMIT q->cursorMoved();
    if (model.cursor() != oldCursor || model.anchor() != oldAnchor)
        Q_EMIT q->selectionChanged();
}

void JournalView::Private::moveCursor(Position to, bool extend)
{
    pending.reset();
    const Position oldCursor = model.cursor();
    const Position oldAnchor = model.anchor();
    model.moveCursor(to, extend);
    afterCursorChange(oldCursor, oldAnchor);
}

void JournalView::select(Position anchor, Position cursor)
{
    const Position oldCursor = d->model.cursor();
    const Position oldAnchor = d->model.anchor();
    d->pending.reset();
    d->model.select(d->model.clamped(anchor), d->model.clamped(cursor));
    d->goalX.reset();
    d->afterCursorChange(oldCursor, oldAnchor);
}

JournalView::Position JournalView::Private::lineMoved(Position from, int lines)
{
    if (!goalX)
        goalX = layout.cursorX(from);
    const VisualLine line = layout.lineOf(from);
    const VisualLine target = layout.stepped(line, lines);
    if (target == line)
        return lines > 0 ? layout.lineEnd(from) : layout.lineStart(from);
    return layout.positionOnLine(target, *goalX);
}

bool JournalView::Private::pageScroll(int direction)
{
    // As in Qt's editors: the first line not wholly shown becomes the top (a page down), or the
    // top goes down to the bottom (a page up). False when the text's end (or start) was on
    // screen already.
    const qreal height = q->viewport()->height();
    VisualLine line = top;
    if (direction > 0) {
        qreal y = topMargin();
        for (const ScreenLine& shown : screen()) {
            line = shown.line;
            y = shown.y;
            if (layout.stepped(line, 1) == line)
                return false;
            if (y + shown.height > height)
                break;
            y += shown.height;
            line = layout.stepped(line, 1);
        }
        // Below the screen's last line, when that one was wholly shown.
        for (;; y += layout.lineHeight(line), line = layout.stepped(line, 1)) {
            if (layout.stepped(line, 1) == line)
                return false;
            if (y + layout.lineHeight(line) > height)
                break;
        }
    } else {
        for (qreal used = 0;;) {
            const VisualLine above = layout.stepped(line, -1);
            if (above == line) {
                top = line;
                settleTop();
                return false;
            }
            if (used + layout.lineHeight(above) > height)
                break;
            used += layout.lineHeight(above);
            line = above;
        }
    }
    top = line;
    settleTop();
    return true;
}

void JournalView::Private::pageMove(int direction, bool extend)
{
    // The cursor keeps its height on screen, moving by whole lines and keeping its column; with
    // the end (or start) on screen it goes to the last (or first) line.
    ensureCursorVisible();
    const Position cursor = model.cursor();
    const qreal before = lineY(layout.lineOf(cursor));
    const qreal targetY = pageScroll(direction) ? before : direction * q->viewport()->height();
    if (!goalX)
        goalX = layout.cursorX(cursor);
    VisualLine at = layout.lineOf(cursor);
    for (;;) {
        const VisualLine next = layout.stepped(at, direction);
        if (next == at)
            break;
        at = next;
        const qreal y = lineY(at);
        if (direction > 0 ? y >= targetY : y <= targetY)
            break;
    }
    const std::optional<qreal> goal = goalX;
    moveCursor(at == layout.lineOf(cursor) ? cursor : layout.positionOnLine(at, *goalX), extend);
    goalX = goal;
    q->viewport()->update();
}

void JournalView::keyPressEvent(QKeyEvent* event)
{
    d->layout.trimCache();
    if (EntryMoves::keyPress(*this, event))
        return;
    const Position cursor = d->model.cursor();
    const bool hasSelection = d->model.hasSelection();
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
            return d->pageMove(key == QKeySequence::MoveToNextPage ? 1 : -1, extend);
        Position to = cursor;
        d->toEndWhenLoaded.reset();
        switch (key) {
        case QKeySequence::MoveToNextLine:
            to = d->lineMoved(cursor, 1);
            break;
        case QKeySequence::MoveToPreviousLine:
            to = d->lineMoved(cursor, -1);
            break;
        case QKeySequence::MoveToNextChar:
            // Without Shift, a selection collapses to its end rather than moving on.
            to = hasSelection && !extend ? d->model.selectionEnd() : d->layout.rightOf(cursor);
            break;
        case QKeySequence::MoveToPreviousChar:
            to = hasSelection && !extend ? d->model.selectionStart() : d->layout.leftOf(cursor);
            break;
        case QKeySequence::MoveToNextWord:
            to = d->model.nextWord(cursor);
            break;
        case QKeySequence::MoveToPreviousWord:
            to = d->model.previousWord(cursor);
            break;
        case QKeySequence::MoveToStartOfLine:
            to = d->layout.lineStart(cursor);
            break;
        case QKeySequence::MoveToEndOfLine:
            to = d->layout.lineEnd(cursor);
            break;
        case QKeySequence::MoveToStartOfDocument:
            to = d->model.start();
            break;
        case QKeySequence::MoveToEndOfDocument:
            to = d->model.end();
            if (d->loader->isLoading())
                d->toEndWhenLoaded = extend;
            break;
        default:
            break;
        }
        const std::optional<qreal> goal = d->goalX;
        d->moveCursor(to, extend);
        d->goalX = move.vertical ? goal : std::nullopt;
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
    const QPointF at = d->textPoint(point);
    if (at.y() >= 0) {
        for (const Private::ScreenLine& line : d->screen()) {
            if (point.y() < line.y + line.height)
                return d->layout.positionOnLine(line.line, at.x());
        }
    }
    // Above the text's top margin, or below the screen: the layout walks there.
    return d->layout.positionAt(d->top, at);
}

QRect JournalView::cursorRect() { return rectAt(d->model.cursor()); }

QRect JournalView::rectAt(Position cursor)
{
    if (cursor < Position { d->top.row, 0 })
        return {};
    const VisualLine line = d->layout.lineOf(cursor);
    for (const Private::ScreenLine& shown : d->screen()) {
        if (shown.line.row != cursor.row)
            continue;
        const qreal y = shown.y - d->layout.lineTop(shown.line) + d->layout.lineTop(line);
        const qreal x = margin + d->layout.cursorX(cursor);
        return QRectF(x, y, 1, d->layout.lineHeight(line)).toAlignedRect();
    }
    return {};
}

void JournalView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    d->goalX.reset();
    d->toEndWhenLoaded.reset();
    d->dragging = true;
    d->lastDragPoint = point;
    const bool tripleClick = d->sinceDoubleClick.isValid()
        && d->sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - d->doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    d->sinceDoubleClick.invalidate();
    if (tripleClick) {
        const auto [from, to] = d->model.lineAt(positionAt(point));
        select(from, to);
        return;
    }
    d->moveCursor(positionAt(point), event->modifiers() & Qt::ShiftModifier);
}

void JournalView::Private::dragTo(QPoint point)
{
    lastDragPoint = point;
    moveCursor(q->positionAt(point), true);
}

void JournalView::mouseMoveEvent(QMouseEvent* event)
{
    if (!d->dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    d->dragTo(point);
    // Past the top or bottom edge the text keeps scrolling while the button is held, faster
    // the farther away, with the timing of Qt's text editors.
    const QRect visible = viewport()->rect();
    if (visible.contains(point))
        d->autoScroll.stop();
    else if (!d->autoScroll.isActive())
        d->autoScroll.start(100, this);
}

void JournalView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != d->autoScroll.timerId())
        return QAbstractScrollArea::timerEvent(event);
    const QRect visible = viewport()->rect();
    const QPoint point = d->lastDragPoint;
    const int deltaY = std::max(visible.top() - point.y(), point.y() - visible.bottom());
    if (deltaY <= 0) {
        d->autoScroll.stop();
        return;
    }
    const int delta = std::max(deltaY, 7);
    d->autoScroll.start(4900 / (delta * delta), this);
    d->scrollByLines(point.y() < visible.center().y() ? -1 : 1);
    d->dragTo(point);
}

void JournalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    d->dragging = false;
    d->autoScroll.stop();
    // On X11 a selection made with the mouse is also the primary selection (middle-click paste).
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (d->model.hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void JournalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    d->sinceDoubleClick.start();
    d->doubleClickPoint = point;
    const auto [from, to] = d->model.wordAt(positionAt(point));
    select(from, to);
}

void JournalView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &JournalView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(d->model.hasSelection());
    menu.addAction(tr("Select All"), this, &JournalView::selectAll)->setShortcut(QKeySequence::SelectAll);
    menu.addSeparator();
    EntryMoves::addActions(menu, *this);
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
    const Position oldCursor = d->model.cursor();
    const Position oldAnchor = d->model.anchor();
    d->pending.reset();
    d->model.selectAll();
    d->goalX.reset();
    if (d->loader->isLoading())
        d->toEndWhenLoaded = true;
    viewport()->update();
    if (d->model.cursor() != oldCursor)
        Q_EMIT cursorMoved();
    if (d->model.cursor() != oldCursor || d->model.anchor() != oldAnchor)
        Q_EMIT selectionChanged();
}

QString JournalView::text()
{
    d->loader->finish();
    return d->model.text(d->model.start(), d->model.end());
}

QString JournalView::selectedText()
{
    if (d->toEndWhenLoaded == true)
        d->loader->finish();
    return d->model.selectedText();
}

void JournalView::copy()
{
    if (d->model.hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}
