#pragma once

#include "journal/JournalLines.h"

#include <QAbstractScrollArea>

#include <memory>
#include <string>
#include <unordered_map>

class QTextLayout;

// A read-only view of a text of any size. It keeps the text's bytes once, with an index of
// where each row starts, and decodes, lays out and paints only the rows on screen, so a
// journal of a gigabyte opens as fast as a small one. Text can be selected with the mouse
// and the keyboard, and copied; line breaks are copied as they stand in the text.
//
// The vertical scroll bar counts rows (lines of the text), not pixels: a layout of every row
// is what a pixel-exact bar would cost. Wheel and keys scroll by lines on screen.
class JournalView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // A place in the text: a row, and a position in the row's shown text (UTF-16 units).
    struct Position {
        std::size_t row = 0;
        int offset = 0;
        auto operator<=>(const Position&) const = default; // NOLINT(modernize-use-nullptr): a false alarm
    };

    explicit JournalView(QWidget* parent = nullptr);
    ~JournalView() override;

    // Shows the text from its start, with the cursor at the very start and nothing selected.
    void setJournal(std::string bytes);
    void clear();
    const journal::JournalLines& lines() const { return lines_; }

    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool wrap);

    // The shown text, with line breaks as they stand in the journal.
    QString text() const;
    QString selectedText() const;
    void selectAll();
    void copy() const;

    Position cursorPosition() const { return cursor_; }
    Position anchorPosition() const { return anchor_; }
    // The row and the line within it shown at the top.
    std::size_t topRow() const { return topRow_; }
    int topLine() const { return topLine_; }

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
    void scrollContentsBy(int dx, int dy) override;

private:
    QString rowText(std::size_t row) const;
    QTextLayout& layoutOf(std::size_t row);
    void forgetLayouts();
    int lineCountOf(std::size_t row);
    qreal lineTop(std::size_t row, int line);
    qreal lineHeight(std::size_t row, int line);

    // Scrolling, by lines on screen; the top never goes past the last screenful.
    void scrollByLines(int lines);
    // The (row, line) a line ends up at after moving it by lines on screen.
    // Here a Position's offset is a line's number within its row.
    Position stepped(Position at, int lines);
    // The highest top at which the given line is still on screen, at the bottom.
    Position topShowingAtBottom(Position at);
    bool isOnScreen(Position at);
    // Keeps the top within the last screenful and the scroll bar in step with it.
    void settleTop();
    // Lays out anew after the width, font or wrapping changed.
    void relayout();
    int visibleLines() const;
    qreal availableHeight() const;

    // Moving the cursor; the anchor follows unless the selection is being extended.
    void moveCursor(Position to, bool extend);
    Position lineMoved(Position from, int lines);
    Position lineStart(Position at);
    Position lineEnd(Position at);
    Position characterMoved(Position from, int direction);
    Position endOfText();
    void ensureCursorVisible();
    Position positionAt(QPoint point);
    int lineOfOffset(std::size_t row, int offset);

    journal::JournalLines lines_;
    bool wordWrap_ = true;
    std::size_t topRow_ = 0;
    int topLine_ = 0;
    Position cursor_;
    Position anchor_;
    std::unordered_map<std::size_t, std::unique_ptr<QTextLayout>> layouts_;
    bool syncingScrollBar_ = false;
    int wheelDelta_ = 0;
};
