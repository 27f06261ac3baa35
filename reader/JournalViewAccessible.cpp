#include "reader/JournalViewAccessible.h"

#include "reader/JournalView.h"
#include "reader/JournalViewModel.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <deque>

namespace {

QAccessibleInterface* journalViewFactory(const QString& className, QObject* object)
{
    if (object && object->isWidgetType()
        && className == QLatin1String(JournalView::staticMetaObject.className()))
        return new JournalViewAccessible(static_cast<JournalView*>(object));
    return nullptr;
}

} // namespace

JournalViewAccessible::JournalViewAccessible(JournalView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
    // The events carry offsets in the window, which only this interface knows.
    cursorMoved_ = QObject::connect(view, &JournalView::cursorMoved, view, [this] { caretMoved(); });
    selectionChanged_
        = QObject::connect(view, &JournalView::selectionChanged, view, [this] { selectionMoved(); });
}

JournalViewAccessible::~JournalViewAccessible()
{
    QObject::disconnect(cursorMoved_);
    QObject::disconnect(selectionChanged_);
}

void JournalViewAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&journalViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

JournalView* JournalViewAccessible::view() const { return static_cast<JournalView*>(object()); }

QAccessible::State JournalViewAccessible::state() const
{
    // As a read-only QPlainTextEdit: text that can be selected and read, not changed.
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void* JournalViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString JournalViewAccessible::text(QAccessible::Text t) const { return QAccessibleWidget::text(t); }

// The window.

bool JournalViewAccessible::isStale() const
{
    // Rows only ever grow, while a journal loads; a window of no rows at all had only the
    // empty row shown until the first arrived.
    const journal::JournalRows& rows = view()->model().rows();
    return window_.empty() || window_.rows != &rows || rows.rowCount() < window_.rowCount
        || (window_.rowCount == 0 && rows.rowCount() > 0);
}

void JournalViewAccessible::grow() const
{
    const JournalViewModel& model = view()->model();
    const std::size_t count = model.rows().rowCount();
    if (window_.empty() || count <= window_.rowCount)
        return;
    std::size_t end = window_.first + window_.starts.size();
    const bool atEnd = end == window_.rowCount;
    window_.rowCount = count;
    if (!atEnd)
        return;
    // Rows that arrived join the end of the text, so that no offset moves.
    while (end < count && window_.starts.size() < windowRows && window_.text.size() < windowCharacters) {
        if (!model.rows().lineBreak(end - 1).empty())
            window_.text += QLatin1Char('\n');
        const QString row = model.rowText(end++);
        window_.starts.push_back(static_cast<int>(window_.text.size()));
        window_.lengths.push_back(static_cast<int>(row.size()));
        window_.text += row;
    }
}

bool JournalViewAccessible::needsMove() const
{
    const std::size_t row = view()->cursorPosition().row;
    const std::size_t end = window_.first + window_.starts.size();
    // A window of a few long rows has a narrower margin, or it would move at every step.
    const std::size_t guard = std::min(windowGuardRows, window_.starts.size() / 4);
    const bool nearStart = window_.first > 0 && row < window_.first + guard;
    const bool nearEnd = end < window_.rowCount && row + guard >= end;
    return row < window_.first || row >= end || nearStart || nearEnd;
}

const JournalViewAccessible::Span& JournalViewAccessible::span() const
{
    if (isStale())
        window_ = built(view()->cursorPosition().row);
    else
        grow();
    return window_;
}

JournalViewAccessible::Span JournalViewAccessible::built(std::size_t aroundRow) const
{
    const JournalViewModel& model = view()->model();
    Span window;
    window.rows = &model.rows();
    window.rowCount = model.rows().rowCount();
    const std::size_t rowCount = model.rowCount(); // at least the one empty row
    aroundRow = std::min(aroundRow, rowCount - 1);
    // Rows are added on both sides in turn, so that the caret's row ends up in the middle.
    std::deque<QString> rows { model.rowText(aroundRow) };
    std::size_t first = aroundRow;
    std::size_t end = aroundRow + 1;
    qsizetype characters = rows.front().size();
    bool grew = true;
    while (grew && rows.size() < windowRows && characters < windowCharacters) {
        grew = false;
        if (first > 0) {
            rows.push_front(model.rowText(--first));
            characters += rows.front().size() + 1;
            grew = true;
        }
        if (end < rowCount && rows.size() < windowRows) {
            rows.push_back(model.rowText(end++));
            characters += rows.back().size() + 1;
            grew = true;
        }
    }
    window.first = first;
    window.text.reserve(characters);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        window.starts.push_back(static_cast<int>(window.text.size()));
        window.lengths.push_back(static_cast<int>(rows[index].size()));
        window.text += rows[index];
        if (index + 1 < rows.size() && !model.rows().lineBreak(first + index).empty())
            window.text += QLatin1Char('\n');
    }
    return window;
}

std::size_t JournalViewAccessible::windowStartRow() { return span().first; }

void JournalViewAccessible::caretMoved()
{
    if (!QAccessible::isActive()) {
        // Nobody listens: the next question builds the window anew.
        window_ = {};
        return;
    }
    const bool stale = isStale();
    if (!stale) {
        const qsizetype before = window_.text.size();
        grow();
        if (window_.text.size() > before) {
            QAccessibleTextInsertEvent inserted(
                view(), static_cast<int>(before), window_.text.sliced(before));
            QAccessible::updateAccessibility(&inserted);
        }
    }
    if (stale || needsMove()) {
        const bool wasShown = !window_.empty();
        const std::size_t oldFirst = window_.first;
        const std::size_t oldRows = window_.starts.size();
        const QString oldText = window_.text;
        window_ = built(view()->cursorPosition().row);
        const bool moved = stale || window_.first != oldFirst || window_.starts.size() != oldRows;
        if (wasShown && moved) {
            QAccessibleTextUpdateEvent update(view(), 0, oldText, window_.text);
            QAccessible::updateAccessibility(&update);
        }
    }
    QAccessibleTextCursorEvent event(view(), cursorPosition());
    QAccessible::updateAccessibility(&event);
}

void JournalViewAccessible::selectionMoved()
{
    if (!QAccessible::isActive())
        return;
    int start = 0;
    int end = 0;
    selection(0, &start, &end);
    if (start == end)
        start = end = cursorPosition();
    QAccessibleTextSelectionEvent event(view(), start, end);
    QAccessible::updateAccessibility(&event);
}

// Offsets and places.

int JournalViewAccessible::offsetOf(ViewPosition at) const
{
    const Span& w = span();
    if (at.row < w.first)
        return 0;
    const std::size_t index = at.row - w.first;
    if (index >= w.starts.size())
        return static_cast<int>(w.text.size());
    return w.starts[index] + std::clamp(at.offset, 0, w.lengths[index]);
}

std::size_t JournalViewAccessible::rowIndexOf(int offset) const
{
    const Span& w = span();
    const auto after = std::upper_bound(w.starts.begin(), w.starts.end(), offset);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - w.starts.begin() - 1, 0));
}

ViewPosition JournalViewAccessible::positionOf(int offset) const
{
    const Span& w = span();
    offset = std::clamp(offset, 0, static_cast<int>(w.text.size()));
    const std::size_t index = rowIndexOf(offset);
    return { w.first + index, std::min(offset - w.starts[index], w.lengths[index]) };
}

bool JournalViewAccessible::hasBreakAfter(std::size_t index) const
{
    const Span& w = span();
    return index + 1 < w.starts.size() && w.starts[index + 1] > w.starts[index] + w.lengths[index];
}

std::pair<int, int> JournalViewAccessible::unitAt(int offset, QAccessible::TextBoundaryType type) const
{
    const Span& w = span();
    const std::size_t index = rowIndexOf(offset);
    const int rowStart = w.starts[index];
    const int length = w.lengths[index];
    const int in = offset - rowStart;
    switch (type) {
    case QAccessible::NoBoundary:
        return { 0, static_cast<int>(w.text.size()) };
    case QAccessible::LineBoundary: {
        // The line on screen, as Qt's text editors answer: a wrapped row is several lines.
        const auto [from, to] = view()->lineOnScreen({ w.first + index, in });
        return { rowStart + from.offset, rowStart + to.offset };
    }
    case QAccessible::ParagraphBoundary: {
        // A line of the journal: rows cut from one long line belong together.
        std::size_t first = index;
        while (first > 0 && !hasBreakAfter(first - 1))
            --first;
        std::size_t last = index;
        while (last + 1 < w.starts.size() && !hasBreakAfter(last))
            ++last;
        return { w.starts[first], w.starts[last] + w.lengths[last] };
    }
    case QAccessible::WordBoundary: {
        // As Qt's text editors answer: the word a double-click selects, which at a word's end
        // is the word it ends.
        const auto [from, to] = view()->model().wordAt({ w.first + index, in });
        return { rowStart + from.offset, rowStart + to.offset };
    }
    case QAccessible::SentenceBoundary: {
        // As Qt's text editors answer: the sentence the offset is in, or at a row's end the
        // sentence it ends.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, QStringView(w.text).mid(rowStart, length));
        finder.setPosition(in);
        qsizetype start = in;
        if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
            start = finder.toPreviousBoundary();
        const qsizetype end = finder.toNextBoundary();
        return { rowStart + static_cast<int>(start < 0 ? 0 : start),
            rowStart + static_cast<int>(end < 0 ? length : end) };
    }
    case QAccessible::CharBoundary:
        break;
    }
    if (in >= length) // the line break, a character of its own, or the end of the text
        return { offset, hasBreakAfter(index) ? offset + 1 : offset };
    // A whole character, never half of one, even from an offset inside it.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, QStringView(w.text).mid(rowStart, length));
    graphemes.setPosition(in);
    const qsizetype start = graphemes.isAtBoundary() ? in : graphemes.toPreviousBoundary();
    graphemes.setPosition(in);
    const qsizetype end = graphemes.toNextBoundary();
    return { rowStart + static_cast<int>(std::max<qsizetype>(start, 0)),
        rowStart + static_cast<int>(end < 0 ? length : end) };
}

bool JournalViewAccessible::skipsEmpty(QAccessible::TextBoundaryType type)
{
    // Words and sentences have none to read at a row's end; empty lines are lines.
    return type == QAccessible::WordBoundary || type == QAccessible::SentenceBoundary;
}

// The text interface.

int JournalViewAccessible::characterCount() const { return static_cast<int>(span().text.size()); }

QString JournalViewAccessible::text(int startOffset, int endOffset) const
{
    const Span& w = span();
    const int size = static_cast<int>(w.text.size());
    if (endOffset < 0 || endOffset > size)
        endOffset = size;
    startOffset = std::clamp(startOffset, 0, endOffset);
    return w.text.mid(startOffset, endOffset - startOffset);
}

bool JournalViewAccessible::withinText(int& offset, int size)
{
    // -1 stands for the end, as in Qt's own interfaces.
    if (offset == -1)
        offset = size;
    return offset >= 0 && offset <= size;
}

QString JournalViewAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    const int size = characterCount();
    if (!withinText(offset, size))
        return {};
    const auto [start, end] = unitAt(offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return text(start, end);
}

QString JournalViewAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    const int size = characterCount();
    if (!withinText(offset, size))
        return {};
    std::pair<int, int> unit = unitAt(offset, boundaryType);
    do {
        if (unit.first <= 0)
            return {};
        unit = unitAt(unit.first - 1, boundaryType);
    } while (unit.first == unit.second && skipsEmpty(boundaryType));
    *startOffset = unit.first;
    *endOffset = unit.second;
    return text(unit.first, unit.second);
}

QString JournalViewAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    const int size = characterCount();
    if (!withinText(offset, size))
        return {};
    std::pair<int, int> unit = unitAt(offset, boundaryType);
    do {
        const int start = unit.first;
        const int end = unit.second;
        if (end >= size)
            return {};
        // A line ends before its line break, or before the space it wraps at, and a word
        // before the spaces after it: the next piece then starts further on.
        int next = end;
        while (next < size && unitAt(next, boundaryType).first <= start)
            ++next;
        unit = unitAt(next, boundaryType);
        if (unit.first <= start)
            return {};
    } while (unit.first == unit.second && skipsEmpty(boundaryType));
    *startOffset = unit.first;
    *endOffset = unit.second;
    return text(unit.first, unit.second);
}

int JournalViewAccessible::cursorPosition() const { return offsetOf(view()->cursorPosition()); }

void JournalViewAccessible::setCursorPosition(int position)
{
    const ViewPosition at = positionOf(position);
    view()->select(at, at);
}

int JournalViewAccessible::selectionCount() const { return view()->model().hasSelection() ? 1 : 0; }

void JournalViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const JournalViewModel& model = view()->model();
    if (selectionIndex != 0 || !model.hasSelection())
        return;
    *startOffset = offsetOf(model.selectionStart());
    *endOffset = offsetOf(model.selectionEnd());
}

void JournalViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const ViewPosition anchor = positionOf(startOffset);
    const ViewPosition cursor = positionOf(endOffset);
    view()->select(anchor, cursor);
}

void JournalViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The view has one selection: a new one replaces it.
    setSelection(0, startOffset, endOffset);
}

void JournalViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    const ViewPosition cursor = view()->cursorPosition();
    view()->select(cursor, cursor);
}

QRect JournalViewAccessible::characterRect(int offset) const
{
    if (offset < 0 || offset >= characterCount())
        return {};
    JournalView* v = view();
    const ViewPosition at = positionOf(offset);
    const QRect place = v->rectAt(at);
    if (place.isNull())
        return {};
    const QRect next = v->rectAt(v->model().nextCharacter(at));
    const int width = next.top() == place.top() && next.left() != place.left()
        ? std::abs(next.left() - place.left())
        : v->fontMetrics().averageCharWidth();
    const QRect inViewport(std::min(place.left(), next.top() == place.top() ? next.left() : place.left()),
        place.top(), width, place.height());
    return QRect(v->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int JournalViewAccessible::offsetAtPoint(const QPoint& point) const
{
    JournalView* v = view();
    const QPoint inViewport = v->viewport()->mapFromGlobal(point);
    if (!v->viewport()->rect().contains(inViewport))
        return -1;
    const ViewPosition at = v->positionAt(inViewport);
    const Span& w = span();
    if (at.row < w.first || at.row >= w.first + w.starts.size())
        return -1;
    return offsetOf(at);
}

void JournalViewAccessible::scrollToSubstring(int startIndex, int /*endIndex*/)
{
    JournalView* v = view();
    const ViewPosition at = positionOf(startIndex);
    const QRect place = v->rectAt(at);
    if (place.isNull() || !v->viewport()->rect().contains(place))
        v->verticalScrollBar()->setValue(static_cast<int>(at.row)); // the bar counts rows
}

QString JournalViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // Plain text: one run without attributes covers it all.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
