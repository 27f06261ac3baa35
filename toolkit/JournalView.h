#pragma once

#include "journal/JournalRows.h"
#include "toolkit/JournalViewLayout.h"
#include "toolkit/JournalViewModel.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>

#include <memory>
#include <optional>
#include <string>

// A read-only view of a journal of any size, with the keys and the mouse of Qt's own text
// views. It decodes, lays out and paints only the rows on screen: the rows, the cursor and the
// selection are its model's, the layout of the rows on screen is its layout's; the view turns
// events into calls on them, paints, and keeps the scroll bar and the clipboard.
//
// The vertical scroll bar counts rows (lines of the text), not pixels: a layout of every row
// is what a pixel-exact bar would cost. Its arrows, its trough, the wheel and the keys scroll
// by lines on screen.
class JournalView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using Position = ViewPosition;

    explicit JournalView(QWidget* parent = nullptr);
    ~JournalView() override;

    // Shows the text from its start, with the cursor at the very start and nothing selected.
    void setJournal(std::string bytes);
    void setRows(std::shared_ptr<const journal::JournalRows> rows);
    void clear();
    const JournalViewModel& model() const { return model_; }
    std::size_t rowCount() const { return model_.rowCount(); }

    bool wordWrap() const { return layout_.wordWrap(); }
    void setWordWrap(bool wrap);

    // The shown text, with line breaks as they stand in the journal.
    QString text() const;
    QString selectedText() const { return model_.selectedText(); }
    void selectAll();
    void copy() const;

    Position cursorPosition() const { return model_.cursor(); }
    Position anchorPosition() const { return model_.anchor(); }
    // Puts the cursor and the anchor at places, scrolled into view.
    void select(Position anchor, Position cursor);
    // The row and the line within it shown at the top.
    std::size_t topRow() const { return top_.row; }
    int topLine() const { return top_.line; }
    // The rectangle of the cursor in the viewport, for input methods and screen readers.
    QRect cursorRect();
    // The place under a point of the viewport.
    Position positionAt(QPoint point);
    // For screen readers: where a place is in the viewport (empty when off screen), and the
    // start and end of the line on screen it is on.
    QRect rectAt(Position at);
    std::pair<Position, Position> lineOnScreen(Position at)
    {
        return { layout_.lineStart(at), layout_.lineEnd(at) };
    }

Q_SIGNALS:
    void cursorMoved();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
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

    void moveCursor(Position to, bool extend);
    void afterCursorChange(Position oldCursor, Position oldAnchor);
    void ensureCursorVisible();
    // The cursor moved by screen lines, keeping to the column of the last sideways move.
    Position lineMoved(Position from, int lines);
    void pageMove(int direction, bool extend);
    void dragTo(QPoint point);

    JournalViewModel model_;
    JournalViewLayout layout_;
    VisualLine top_;
    std::optional<qreal> goalX_;
    bool syncingScrollBar_ = false;
    int wheelDelta_ = 0;
    // Mouse selection: a drag that goes on past the edges scrolls on its own.
    QBasicTimer autoScroll_;
    QPoint lastDragPoint_;
    bool dragging_ = false;
    // A press soon after a double-click at the same place selects the line.
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickPoint_;
};
