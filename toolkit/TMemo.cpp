#include "toolkit/TMemo.h"

#include "journal/store/NoteText.h"
#include "reader/GoToBar.h"
#include "reader/JournalView.h"
#include "reader/JournalViewAccessible.h"
#include "reader/find/FindBar.h"
#include "toolkit/LineBreaks.h"
#include "toolkit/NoteEditor.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

int roundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

} // namespace

int TMemo::pixelsForPoints(int points, int dpi) { return roundHalfAway(points * dpi / 72.0); }

int TMemo::pointsForPixels(int pixels, int dpi) { return roundHalfAway(pixels * 72.0 / dpi); }

TMemo::TMemo(QWidget* parent)
    : QWidget(parent)
    , editor_(new NoteEditor(this))
    , view_(new JournalView(this))
    , pages_(new QStackedLayout(this))
{
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(editor_);
    pages_->addWidget(view_);
    // Tab moves the focus on; Return inserts a line break.
    editor_->setTabChangesFocus(true);
    setFocusProxy(editor_);
    setFocusPolicy(Qt::StrongFocus);
    connect(view_, &JournalView::readFailed, this, &TMemo::journalReadFailed);
    // Screen readers read the journal through the reader's own accessible text.
    JournalViewAccessible::install();
    setScrollBars(ScrollStyle::None);
    fontSize_ = pointsForPixels(editor_->fontInfo().pixelSize(), logicalDpiY());
    const auto addFindAction = [this](const QList<QKeySequence>& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        // Anywhere in the window while viewing: a click on "view" leaves the keyboard with the
        // button, and Ctrl+F must still find. The actions are disabled while editing.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        findActions_.append(action);
    };
    addFindAction(QKeySequence::keyBindings(QKeySequence::Find) << QKeySequence(Qt::Key_Find),
        [this] { openFindBar(); });
    // Some desktops bind find-next to Ctrl+G as well: here Ctrl+G goes to a date.
    const QKeySequence goToKey(Qt::ControlModifier | Qt::Key_G);
    QList<QKeySequence> findNextKeys = QKeySequence::keyBindings(QKeySequence::FindNext);
    findNextKeys.removeAll(goToKey);
    addFindAction(findNextKeys, [this] { findAgain(true); });
    addFindAction(QKeySequence::keyBindings(QKeySequence::FindPrevious), [this] { findAgain(false); });
    addFindAction({ goToKey }, [this] { openGoToBar(); });
    // Chosen in the view's menu: the bar takes the keyboard once the menu has closed.
    connect(view_, &JournalView::goToDateRequested, this, &TMemo::openGoToBar, Qt::QueuedConnection);
}

TMemo::~TMemo() = default;

QString TMemo::text() const
{
    if (isShowingJournal())
        return LineBreaks::toCrLf(view_->text());
    // Raw text, so that no-break spaces the user typed stay what they are. One pass over it:
    // replacing the separators one kind at a time grows faster than the text does.
    const QString raw = editor_->document()->toRawText();
    const auto isBreak
        = [](QChar unit) { return unit == QChar::ParagraphSeparator || unit == QChar::LineSeparator; };
    const auto breaks = std::count_if(raw.cbegin(), raw.cend(), isBreak);
    if (breaks == 0)
        return raw;
    QString text(raw.size() + breaks, Qt::Uninitialized);
    QChar* out = text.data();
    for (const QChar unit : raw) {
        if (isBreak(unit)) {
            *out++ = QLatin1Char('\r');
            *out++ = QLatin1Char('\n');
        } else {
            *out++ = unit;
        }
    }
    return text;
}

std::string TMemo::noteBytes() const
{
    // Paragraph by paragraph, straight into UTF-8: no copy of the whole text as UTF-16 first,
    // which for a long note costs more than the rest of the save.
    const QTextDocument* document = editor_->document();
    // Room for the usual case, a note in ASCII: a byte per character, two per line break.
    journal::NoteText note(static_cast<std::size_t>(document->characterCount() + document->blockCount()));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            note.addBreak();
        const QString text = block.text();
        note.add({ reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()) });
    }
    return note.take();
}

void TMemo::setText(const QString& text)
{
    editor_->setPlainText(LineBreaks::toLineFeeds(text));
    editor_->moveCursor(QTextCursor::Start);
}

void TMemo::clear()
{
    editor_->clear();
    if (isShowingJournal()) {
        closeFindBar();
        showPage(editor_);
        view_->clear();
#ifdef __GLIBC__
        // The journal's index and layouts were many small blocks: give their pages back now,
        // rather than keep them for a next view that may never come.
        malloc_trim(0);
#endif
    }
}

void TMemo::openFindBar()
{
    if (!isShowingJournal())
        return;
    if (!findBar_) {
        findBar_ = new FindBar(*view_, this);
        findBar_->setOptions(lastFindOptions_);
        findBar_->setQuery(lastFind_);
        findBar_->setHistory(findHistory_);
    }
    if (goToBar_)
        goToBar_->close();
    findBar_->open();
}

void TMemo::openGoToBar()
{
    if (!isShowingJournal())
        return;
    if (findBar_)
        findBar_->close();
    if (!goToBar_)
        goToBar_ = new GoToBar(view_, this);
    goToBar_->open();
}

void TMemo::findAgain(bool forward)
{
    if (!findBar_ || !findBar_->isVisible())
        openFindBar();
    if (!findBar_ || findBar_->query().isEmpty())
        return;
    if (forward)
        findBar_->findNext();
    else
        findBar_->findPrevious();
}

void TMemo::closeFindBar()
{
    delete goToBar_;
    goToBar_ = nullptr;
    if (!findBar_)
        return;
    findBar_->dismiss();
    lastFind_ = findBar_->query();
    lastFindOptions_ = findBar_->options();
    findHistory_ = findBar_->history();
    delete findBar_;
    findBar_ = nullptr;
}

void TMemo::setJournalText(std::string bytes)
{
    view_->setJournal(std::move(bytes));
    showPage(view_);
    editor_->clear();
}

void TMemo::showJournal(std::unique_ptr<journal::ByteSource> bytes)
{
    view_->load(std::move(bytes));
    showPage(view_);
    editor_->clear();
}

bool TMemo::isShowingJournal() const { return pages_->currentWidget() == view_; }

void TMemo::showPage(QWidget* page)
{
    // One control to the user: if it had the keyboard, it keeps it.
    const bool hadFocus = pages_->currentWidget()->hasFocus();
    pages_->setCurrentWidget(page);
    // A scroll area lays out its bars only while shown: a policy changed while the page was
    // hidden would leave a dead bar behind, so it is set anew once the page shows, and the
    // frame repainted, or an X server keeps showing the bar's old pixels.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(page)) {
        const Qt::ScrollBarPolicy policy = area->verticalScrollBarPolicy();
        area->setVerticalScrollBarPolicy(
            policy == Qt::ScrollBarAlwaysOff ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(policy);
        area->update();
    }
    setFocusProxy(page);
    for (QAction* action : findActions_)
        action->setEnabled(page == view_);
    if (hadFocus)
        page->setFocus();
}

bool TMemo::isReadOnly() const { return editor_->isReadOnly(); }

void TMemo::setReadOnly(bool readOnly) { editor_->setReadOnly(readOnly); }

void TMemo::setScrollBars(ScrollStyle style)
{
    scrollBars_ = style;
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto policy = style == ScrollStyle::Vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    editor_->setVerticalScrollBarPolicy(policy);
    view_->setVerticalScrollBarPolicy(policy);
}

bool TMemo::wordWrap() const { return editor_->lineWrapMode() == QPlainTextEdit::WidgetWidth; }

void TMemo::setWordWrap(bool wrap)
{
    editor_->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    view_->setWordWrap(wrap);
}

QColor TMemo::color() const { return editor_->palette().color(QPalette::Base); }

void TMemo::setColor(const QColor& color)
{
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, color);
    editor_->setPalette(palette);
    view_->setPalette(palette);
}

void TMemo::setFontSize(int points)
{
    fontSize_ = points;
    applyPixelSize(pixelsForPoints(points, logicalDpiY()));
}

int TMemo::fontHeight() const { return -editor_->font().pixelSize(); }

void TMemo::setFontHeight(int height)
{
    const int pixels = std::abs(height);
    fontSize_ = pointsForPixels(pixels, logicalDpiY());
    applyPixelSize(pixels);
}

void TMemo::applyPixelSize(int pixels)
{
    QFont font = editor_->font();
    // Qt cannot show a font of zero pixels or less (and warns when asked to).
    font.setPixelSize(pixels > 0 ? pixels : smallestLegiblePixels);
    editor_->setFont(font);
    view_->setFont(font);
}

void TMemo::setAccessibleName(const QString& name)
{
    QWidget::setAccessibleName(name);
    editor_->setAccessibleName(name);
    view_->setAccessibleName(name);
}

QString TMemo::accessibleName() const { return editor_->accessibleName(); }
