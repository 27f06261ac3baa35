#pragma once

#include <QAccessibleWidget>
#include <QMetaObject>

#include <cstddef>
#include <utility>
#include <vector>

class JournalView;
struct ViewPosition;

// What a screen reader sees of the journal view: read-only multi-line text, as a read-only
// QPlainTextEdit shows itself, with the caret, the selection, text by character, word,
// sentence, line and paragraph, and events when the caret or the selection moves.
//
// A journal can be a gigabyte: offsets over the whole text would mean decoding all of it for
// every question. The text a screen reader sees is a window of rows around the caret instead,
// joined with "\n" where the journal has a line break (rows cut from one long line join without
// one). A small journal fits in the window whole. When the caret comes near an edge of the
// window the window moves to centre on it, and the change is sent as one text update (the old
// window's text replaced by the new one's, from offset 0), as when a document is reloaded:
// offsets a screen reader holds stay meaningful until then, and are renewed by that event.
class JournalViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit JournalViewAccessible(JournalView* view);
    ~JournalViewAccessible() override;
    JournalViewAccessible(const JournalViewAccessible&) = delete;
    JournalViewAccessible& operator=(const JournalViewAccessible&) = delete;

    // Makes Qt's accessibility use this class for every journal view; once is enough.
    static void install();

    // The most rows, and about the most characters, that the window holds.
    static constexpr std::size_t windowRows = 2000;
    static constexpr int windowCharacters = 1 << 17;
    // The window moves once the caret is this many rows from one of its edges.
    static constexpr std::size_t windowGuardRows = 100;
    // The first row the text starts with, for tests.
    std::size_t windowStartRow();

    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    // Both bases have a text(); the widget's name and description stay the widget's.
    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    // Puts an offset of -1 at the end; false for one outside the text.
    static bool withinText(int& offset, int size);
    JournalView* view() const;
    void caretMoved();
    void selectionMoved();

    // The window's text and where each of its rows starts in it, with the rows it was cut
    // from: other rows are another journal, and another text.
    struct Span {
        const void* rows = nullptr;
        std::size_t rowCount = 0;
        std::size_t first = 0;
        QString text;
        std::vector<int> starts;
        std::vector<int> lengths;
        bool empty() const { return starts.empty(); }
    };
    // The window, built around the caret when there is none yet or the journal changed.
    const Span& span() const;
    Span built(std::size_t aroundRow) const;
    bool isStale() const;
    // Takes in the rows that arrived since, while the journal loads.
    void grow() const;
    bool needsMove() const;

    int offsetOf(ViewPosition at) const;
    ViewPosition positionOf(int offset) const;
    // The index in the window of the row that an offset is in.
    std::size_t rowIndexOf(int offset) const;
    bool hasBreakAfter(std::size_t index) const;
    // The piece of text of a kind that an offset is in, as its start and end.
    std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType type) const;
    static bool skipsEmpty(QAccessible::TextBoundaryType type);

    mutable Span window_;
    QMetaObject::Connection cursorMoved_;
    QMetaObject::Connection selectionChanged_;
};
