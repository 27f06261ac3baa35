#pragma once

#include <QColor>
#include <QWidget>

#include "journal/read/ByteSource.h"
#include "reader/find/JournalFind.h"
#include "toolkit/NoteEditor.h"

#include <memory>
#include <string>

class FindBar;
class GoToBar;
class JournalView;
class QStackedLayout;

// A multi-line editor in the classic toolkit's terms: its text has CR LF line breaks, its
// font size is in points, and its scroll bars are none or vertical. It can also show a whole
// journal read-only, of any size: setJournalText() puts a view that lays out only what is on
// screen in the editor's place, and clear() brings the editor back. Font, colour, word wrap,
// scroll bars, accessible name and the keyboard focus belong to both alike.
class TMemo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(int fontHeight READ fontHeight WRITE setFontHeight)
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(ScrollStyle scrollBars READ scrollBars WRITE setScrollBars)

public:
    enum class ScrollStyle { None, Vertical };
    Q_ENUM(ScrollStyle)

    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;
    TMemo(const TMemo&) = delete;
    TMemo& operator=(const TMemo&) = delete;

    // The whole text, every line break as CR LF.
    QString text() const;
    // The editor's text as a journal entry holds it: UTF-8, CR LF line breaks, Ctrl-Z shown as
    // U+241A (see journal::NoteText). Made in one pass, for a note of any length.
    std::string noteBytes() const;
    // Replaces the whole text; CR LF, lone CR and lone LF each start a new line. The text
    // cursor goes to the very start.
    void setText(const QString& text);
    void clear();
    // Shows the journal's bytes read-only from their start; the editor's text is dropped.
    void setJournalText(std::string bytes);
    // The same for a journal read on demand, in slices after the first screen; a failure to
    // read that first slice is raised before anything changes.
    void showJournal(std::unique_ptr<journal::ByteSource> bytes);
    bool isShowingJournal() const;

    bool isReadOnly() const;
    void setReadOnly(bool readOnly);
    ScrollStyle scrollBars() const { return scrollBars_; }
    void setScrollBars(ScrollStyle style);
    bool wordWrap() const;
    void setWordWrap(bool wrap);
    QColor color() const;
    void setColor(const QColor& color);

    // The font's size in points, as last assigned.
    int fontSize() const { return fontSize_; }
    void setFontSize(int points);
    // The font's character height in pixels, negative as in a form design; sets the point
    // size that height comes nearest to on this screen.
    int fontHeight() const;
    void setFontHeight(int height);

    // Points and pixels convert to the nearest whole number, halves away from zero.
    static int pixelsForPoints(int points, int dpi);
    static int pointsForPixels(int pixels, int dpi);
    // What a size of zero points or less is shown at, so that the text stays readable.
    static constexpr int smallestLegiblePixels = 6;

    // The name a screen reader announces; it belongs to the editor, which takes the focus.
    void setAccessibleName(const QString& name);
    QString accessibleName() const;

    NoteEditor* editor() const { return editor_; }
    JournalView* journalView() const { return view_; }
    // Find in the journal shown: a bar over the view, made by the first Ctrl+F (or F3) while
    // viewing and gone with the view, so null while editing. It keeps the last search of the
    // run.
    FindBar* findBar() const { return findBar_; }
    void openFindBar();
    // Go to a date in the journal shown (Ctrl+G, or "Go to date…" in the view's menu): a bar
    // like the find bar, null while editing.
    GoToBar* goToBar() const { return goToBar_; }
    void openGoToBar();

Q_SIGNALS:
    // Reading the journal shown failed after its first screen (errno): the view keeps what
    // it read, and the window says why.
    void journalReadFailed(int error);

private:
    void applyPixelSize(int pixels);
    void showPage(QWidget* page);
    void closeFindBar();
    void findAgain(bool forward);

    NoteEditor* editor_;
    JournalView* view_;
    QStackedLayout* pages_;
    FindBar* findBar_ = nullptr;
    GoToBar* goToBar_ = nullptr;
    QString lastFind_;
    JournalFind::Options lastFindOptions_;
    QStringList findHistory_;
    // Ctrl+F, F3 and Shift+F3: only while viewing, so that the editor keeps its own keys.
    QList<QAction*> findActions_;
    ScrollStyle scrollBars_ = ScrollStyle::None;
    int fontSize_ = 0;
};
