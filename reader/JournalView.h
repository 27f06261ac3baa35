#pragma once

#include "journal/search/SearchMatch.h"
#include "reader/ViewPosition.h"
#include "reader/find/SearchableView.h"

#include <QAbstractScrollArea>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class JournalViewModel;
namespace journal {
class ByteSource;
class FilteredRows;
class JournalIndex;
class JournalSearch;
}

// A read-only view of a journal of any size, with the keys and the mouse of Qt's own text
// views. It decodes, lays out and paints only the rows on screen: the rows, the cursor and the
// selection are its model's, the layout of the rows on screen is its layout's; the view turns
// events into calls on them, paints, and keeps the scroll bar and the clipboard.
//
// The vertical scroll bar counts rows (lines of the text), not pixels: a layout of every row
// is what a pixel-exact bar would cost. Its arrows, its trough, the wheel and the keys scroll
// by lines on screen.
class JournalView : public QAbstractScrollArea, public SearchableView {
    Q_OBJECT

public:
    using Position = ViewPosition;

    explicit JournalView(QWidget* parent = nullptr);
    ~JournalView() override;

    // Shows the text from its start, with the cursor at the very start and nothing selected.
    void setJournal(std::string bytes);
    // Shows a journal read from its bytes: the first screen at once, the rest read and
    // indexed in slices between events while the view works on what has arrived. A failure
    // to read the first slice is raised here, before anything changes; a later one ends the
    // load with what was read, and is reported by readFailed().
    void load(std::unique_ptr<journal::ByteSource> bytes);
    bool isLoading() const;
    void clear();
    // The journal shown (an empty one when none is): what find searches, up to its
    // textEnd(), while the rest may still be loading. Held as long as a search needs it.
    std::shared_ptr<const journal::JournalIndex> journal() const;
    const JournalViewModel& model() const;
    std::size_t rowCount() const;

    bool wordWrap() const;
    void setWordWrap(bool wrap);

    // The shown text, with line breaks as they stand in the journal. The whole text, and a
    // selection that runs to the end of a journal still loading, wait for the load.
    QString text();
    QString selectedText();
    void selectAll();
    void copy();

    Position cursorPosition() const;
    Position anchorPosition() const;
    // Puts the cursor and the anchor at places, scrolled into view.
    void select(Position anchor, Position cursor);
    // The row and the line within it shown at the top.
    std::size_t topRow() const;
    int topLine() const;
    // Find: every match of the search on screen is highlighted (none without a search), and
    // the current one stands out while it is the selection.
    void setHighlight(std::shared_ptr<const journal::JournalSearch> search) override;
    const journal::JournalSearch* highlight() const;
    // Selects a match, the cursor at its end, and scrolls it into view with a few lines above
    // it when it was not wholly on screen.
    void showMatch(journal::SearchMatch match) override;
    std::optional<journal::SearchMatch> currentMatch() const override;
    // The matches highlighted on screen at the last paint, as places: for tests.
    const std::vector<std::pair<Position, Position>>& highlightedMatches() const;
    // The journal's file changed on the disk: what was appended to it shows, by whole lines,
    // with the view where it was, or at the new end when the cursor was at the end with
    // nothing selected. False when the file shrank or path no longer names it, or the view
    // shows no file: it must be read again from its start.
    bool followFile(const std::string& path);
    // A short note in the view's corner for a few seconds.
    void showNote(const QString& text);
    // Puts the cursor at the start of a row (Shift: extends the selection to it) and scrolls
    // the row to the top of the view, with a line of context above it: moves by entry and day.
    void showRowAtTop(std::size_t row, bool extend);
    // Something covers the viewport's bottom (the find bar): the text's end can scroll up
    // above it, and a match is on screen only when above it.
    void setCoveredBottom(int pixels) override;

    // Only the matching entries: the view shows the rows of some entries, and the places and
    // bytes find hears of stay the journal's. The caret keeps its byte of the journal both ways.
    void showEntries(std::shared_ptr<journal::FilteredRows> rows) override;
    void entriesGrew() override;
    // Leaves the entries shown for the whole journal (a go-to-date, a file followed), and says so.
    void showWholeJournal();
    // The entries shown, or null while the whole journal is.
    const journal::FilteredRows* filteredRows() const;
    // The rows above which a separator was painted at the last paint: for tests.
    const std::vector<std::size_t>& separatorsPainted() const;

    // What find needs of the view besides.
    QAbstractScrollArea* searchedArea() override { return this; }
    std::shared_ptr<const journal::JournalIndex> searchedJournal() const override { return journal(); }
    int loadedPercent() const override;
    std::pair<std::uint64_t, std::uint64_t> selectedBytes() const override;
    QString selectedSearchText() override { return selectedText(); }
    QMetaObject::Connection watch(Event event, QObject* context, std::function<void()> slot) override;

    // The rectangle of the cursor in the viewport, for input methods and screen readers.
    QRect cursorRect();
    // The place under a point of the viewport.
    Position positionAt(QPoint point);
    // For screen readers: where a place is in the viewport (empty when off screen), and the
    // start and end of the line on screen it is on.
    QRect rectAt(Position at);
    std::pair<Position, Position> lineOnScreen(Position at);

Q_SIGNALS:
    void cursorMoved();
    void selectionChanged();
    // Another journal is shown (an empty one after clear()).
    void journalShown();
    // More rows of a journal still loading have arrived.
    void rowsArrived();
    // The journal shown has been read to its end, or as far as a read failed.
    void loadFinished();
    // The view went back to the whole journal by itself (see showWholeJournal()).
    void entriesLeft();
    // "Go to date…" was chosen in the context menu.
    void goToDateRequested();
    // A read of the journal failed after its first screen: the view keeps what was read. The
    // error is the failed read's errno.
    void readFailed(int error);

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
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The view's state and the steps its handlers share, kept out of this header so that a
    // change inside the view recompiles the view alone.
    class Private;
    std::unique_ptr<Private> d;
};
