/*
 * Lays a search bar over the bottom of a journal view and turns typing, toggles and keys into
 * searches. The field and its toggles hold the query; each search hands them afresh to
 * JournalFind, which finds matches, and, while only matching entries are wanted, to EntryFilter,
 * which narrows what the view shows. Both signal changes that end in showResult(), which picks the
 * wording, the warning colour and the scroll bar marks. place() and arrange() fit the bar to the
 * viewport, and an event filter on the view, the field and the buttons steers the keys. open() and
 * dismiss() pair up: the second undoes the covered bottom, the filter and the marks.
 */
#include "reader/find/FindBar.h"

#include "journal/search/JournalSearch.h"
#include "reader/find/MatchMarks.h"
#include "reader/find/SearchableView.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

namespace {

// The field's colours when nothing matches.
const QColor warningBase(255, 190, 190);

// How a line break inside a pasted query shows in the field.
constexpr char16_t lineBreakSign = u'\u23CE';

// The widest count the result keeps room for; a larger one takes the short form.
constexpr std::uint64_t widestCount = 8888888;

// Digits are grouped as the user's locale has it: 8888888 reads 8,888,888 in English.
QString number(std::uint64_t value) { return QLocale().toString(static_cast<qulonglong>(value)); }

} // namespace

// The marks are a child of the parent, not of the bar, because they lie over the view's scroll
// bar. Hiding the bar therefore does not hide them, and the destructor has to delete them itself.
FindBar::FindBar(SearchableView& view, QWidget* parent)
    : QWidget(parent)
    , view_(view)
    , find_(new JournalFind(view, this))
    , layout_(new QGridLayout(this))
    , field_(new QLineEdit(this))
    , matchCase_(new QToolButton(this))
    , wholeWords_(new QToolButton(this))
    , diacritics_(new QToolButton(this))
    , onlyMatching_(new QToolButton(this))
    , filter_(new EntryFilter(view, this))
    , result_(new QLabel(this))
    , marks_(new MatchMarks(view.searchedArea()->verticalScrollBar(), parent))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    layout_->setContentsMargins(4, 2, 4, 2);
    layout_->setHorizontalSpacing(4);
    layout_->setVerticalSpacing(2);
    field_->setAccessibleName(tr("Find in journal"));
    field_->setPlaceholderText(tr("Find"));
    field_->setClearButtonEnabled(false);
    // arrange() counts on this minimum when it decides whether field and result fit on one line.
    field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * 8);
    // A label left to guess would render text that looks like HTML as markup; error messages are
    // shown here too.
    result_->setTextFormat(Qt::PlainText);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Toggles as small buttons: a click or the Alt key toggles one without taking the keyboard
    // from the field; Tab reaches them.
    const auto setUpToggle
        = [this](QToolButton* button, const QString& text, const QString& name, Qt::Key key) {
              button->setText(text);
              button->setCheckable(true);
              button->setAutoRaise(true);
              button->setFocusPolicy(Qt::TabFocus);
              button->setAccessibleName(name);
              const QKeySequence shortcut(Qt::ALT | key);
              button->setToolTip(tr("%1 (%2)").arg(name, shortcut.toString(QKeySequence::NativeText)));
              auto* action = new QShortcut(shortcut, this);
              // The shortcuts work only while the focus is in the bar, so Alt+C and the others
              // stay free elsewhere. That is why eventFilter() handles Alt+O in the view by
              // itself.
              action->setContext(Qt::WidgetWithChildrenShortcut);
              connect(action, &QShortcut::activated, button, &QToolButton::toggle);
              // With the focus on a button, Escape and Enter still do what they do in the field.
              button->installEventFilter(this);
          };
    setUpToggle(matchCase_, tr("Aa"), tr("Match case"), Qt::Key_C);
    setUpToggle(wholeWords_, tr("W"), tr("Whole words"), Qt::Key_W);
    setUpToggle(diacritics_, QStringLiteral("\u00e4"), tr("Match diacritics"), Qt::Key_D);
    for (QToolButton* option : { matchCase_, wholeWords_, diacritics_ })
        connect(option, &QToolButton::toggled, this, [this] { search(JournalFind::Kind::Typing); });
    setUpToggle(onlyMatching_, QStringLiteral("\u2261"), tr("Only matching entries"), Qt::Key_O);
    connect(onlyMatching_, &QToolButton::toggled, this, &FindBar::onlyMatchingToggled);
    connect(filter_, &EntryFilter::changed, this, [this] {
        // The view went back to the whole journal by itself.
        if (!filter_->isOn() && onlyMatching_->isChecked()) {
            // Without the blocker the button would run onlyMatchingToggled(), whose leave() finds
            // the filter off already and which would then show the result a second time.
            const QSignalBlocker blocker(onlyMatching_);
            onlyMatching_->setChecked(false);
        }
        showResult();
    });
    field_->installEventFilter(this);
    QAbstractScrollArea* area = view_.searchedArea();
    viewObject_ = area;
    viewportObject_ = area->viewport();
    // The area is watched for keys and both objects for resizing and moving, which place() must
    // follow.
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    // textEdited comes only from the user's editing, not from setText(), so edited(), setQuery()
    // and stepHistory() can set the field without starting another round.
    connect(field_, &QLineEdit::textEdited, this, &FindBar::edited);
    connect(find_, &JournalFind::resultChanged, this, &FindBar::showResult);
    hide();
}

// The search goes with the bar; the view is not touched, as it may already be gone.
FindBar::~FindBar() { delete marks_; }

QString FindBar::shownQuery(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char('\n') || text[end - 1] == QLatin1Char('\r')))
        --end;
    QString shown = text.left(end);
    // The pair goes first; replaced one by one, a "\r\n" would show as two signs and be searched
    // as two line breaks.
    shown.replace(QStringLiteral("\r\n"), QString(QChar(lineBreakSign)));
    shown.replace(QLatin1Char('\r'), QChar(lineBreakSign));
    shown.replace(QLatin1Char('\n'), QChar(lineBreakSign));
    return shown;
}

// Turns the signs back into "\n". A "\r\n" that went through shownQuery() comes back as "\n"
// alone.
QString FindBar::query() const
{
    QString text = field_->text();
    text.replace(QChar(lineBreakSign), QLatin1Char('\n'));
    return text;
}

// Hands on what the field now holds rather than the argument, so the search agrees with what is
// shown. It does not start a search; open() does that itself when it needs one.
void FindBar::setQuery(const QString& query)
{
    field_->setText(shownQuery(query));
    find_->setQuery(this->query(), options());
}

// The values are given by position and must keep the order of the members of Options.
JournalFind::Options FindBar::options() const
{
    return { matchCase_->isChecked(), wholeWords_->isChecked(), diacritics_->isChecked() };
}

// With signals blocked, changing three toggles does not start up to three searches with half-set
// options; the finished set is handed over once, below.
void FindBar::setOptions(JournalFind::Options options)
{
    const QSignalBlocker caseBlocker(matchCase_);
    const QSignalBlocker wordsBlocker(wholeWords_);
    const QSignalBlocker diacriticsBlocker(diacritics_);
    matchCase_->setChecked(options.matchCase);
    wholeWords_->setChecked(options.wholeWords);
    diacritics_->setChecked(options.matchDiacritics);
    find_->setQuery(query(), this->options());
}

void FindBar::setMatchCase(bool matchCase)
{
    JournalFind::Options current = options();
    current.matchCase = matchCase;
    setOptions(current);
}

void FindBar::open()
{
    // A selection of one line is what the user wants to find: it is found where it is. The
    // current match, selected, is the query already.
    bool fromSelection = false;
    const auto [start, end] = view_.selectedBytes();
    const std::optional<journal::SearchMatch> current = view_.currentMatch();
    // Taking a selected current match would overwrite the query with the match's spelling: with
    // "foo" searched and "Foo" found, the query would turn into "Foo".
    if (start != end && !(current && current->offset == start && current->end() == end)) {
        const QString selected = view_.selectedSearchText();
        if (!selected.isEmpty() && !selected.contains(QLatin1Char('\n'))
            && !selected.contains(QLatin1Char('\r'))) {
            setQuery(selected);
            fromSelection = true;
        }
    }
    // Placed before it is shown, so that it does not appear at an old position. place() reports
    // the covered height only for a visible bar, hence the separate call after show().
    place();
    show();
    raise();
    view_.setCoveredBottom(height());
    find_->setQuery(query(), options());
    find_->activate();
    if (fromSelection)
        find_->search(JournalFind::Kind::Typing);
    // One past the last entry stands for the query being typed, so the next Up starts from the
    // newest entry.
    historyAt_ = history_.size();
    field_->setFocus(Qt::ShortcutFocusReason);
    // Typing at once replaces the old query.
    field_->selectAll();
}

// Closes the bar without touching the focus; close() adds that. The query is remembered first, and
// unchecking the toggle makes the filter leave through onlyMatchingToggled().
void FindBar::dismiss()
{
    remember();
    // The whole journal comes back with the bar's leaving.
    onlyMatching_->setChecked(false);
    // showResult() sets marks only while the bar is visible, so hiding comes before clearing them.
    hide();
    if (marks_)
        marks_->clear();
    find_->leave();
    view_.setCoveredBottom(0);
}

void FindBar::close()
{
    // Asked before dismiss(), because Qt moves the focus away from a widget that is being hidden.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    dismiss();
    QWidget* area = view_.searchedArea();
    if (hadFocus || area->isVisible())
        area->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext() { search(JournalFind::Kind::Next); }

void FindBar::findPrevious() { search(JournalFind::Kind::Previous); }

void FindBar::edited()
{
    // A pasted line comes with its line break; one inside the text is shown, not hidden.
    const QString text = field_->text();
    const QString shown = shownQuery(text);
    if (shown != text) {
        // The shown text can be shorter than the pasted one, and setText() moves the cursor to the
        // end. After pasting "foo\n" the cursor at 4 is brought back to 3.
        const int cursor = std::min(field_->cursorPosition(), static_cast<int>(shown.size()));
        field_->setText(shown);
        field_->setCursorPosition(cursor);
    }
    // Editing ends any stepping through the history: the edited text is the query being typed.
    historyAt_ = history_.size();
    search(JournalFind::Kind::Typing);
}

void FindBar::search(JournalFind::Kind kind)
{
    // The entries are filtered before the search moves the caret: the view's caret moves when
    // the entries shown change, which a search takes for the user's leaving it.
    if (kind == JournalFind::Kind::Typing && onlyMatching_->isChecked())
        filter_->show(filterSearch());
    // Done for Next and Previous too, so that they always go by what the field and toggles hold at
    // that moment.
    find_->setQuery(query(), options());
    find_->search(kind);
    // Typing is left out, or typing "error" would fill the history with "e", "er", "err" and so
    // on.
    if (kind != JournalFind::Kind::Typing)
        remember();
}

void FindBar::onlyMatchingToggled(bool on)
{
    if (on)
        filter_->show(filterSearch());
    else
        filter_->leave();
    // Called here as well because the filter signals no change when it is asked for the search it
    // already shows, or is left when it is off.
    showResult();
}

// Returns null for an empty query or one with a line break. The filter then stays on but shows the
// whole journal, and the result text comes from the ordinary search.
std::shared_ptr<const journal::JournalSearch> FindBar::filterSearch() const
{
    const QString text = query();
    if (text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return nullptr;
    const QByteArray utf8 = text.toUtf8();
    const JournalFind::Options current = options();
    return std::make_shared<const journal::JournalSearch>(
        std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())),
        journal::JournalSearch::Options { current.matchCase, current.wholeWords, current.matchDiacritics });
}

// Keeps the text as shown, signs included, since stepHistory() puts it straight back into the
// field. A repeated query moves to the end instead of standing twice: after "a", "b", remembering
// "a" gives "b", "a".
void FindBar::remember()
{
    const QString text = field_->text();
    if (text.isEmpty() || (!history_.isEmpty() && history_.constLast() == text))
        return;
    history_.removeAll(text);
    history_.append(text);
    historyAt_ = history_.size();
}

// Positions 0 to size - 1 are remembered queries, oldest first, and position size is the one being
// typed. A step of -1 goes to older queries, 1 to newer ones.
void FindBar::stepHistory(int step)
{
    if (history_.isEmpty())
        return;
    if (historyAt_ == history_.size()) {
        // Leaving the query being typed: it is kept, and Down comes back to it.
        if (step > 0)
            return;
        typed_ = field_->text();
        // When the typed text is the newest entry already, that entry is skipped, or the first Up
        // would seem to do nothing. With "a", "b" remembered and "b" in the field, the position
        // becomes 1 and the step leads to 0, "a".
        if (!typed_.isEmpty() && typed_ == history_.constLast() && history_.size() > 1)
            historyAt_ = history_.size() - 1;
    }
    // At the oldest entry a further Up changes nothing and starts no search.
    const qsizetype next = std::clamp<qsizetype>(historyAt_ + step, 0, history_.size());
    if (next == historyAt_)
        return;
    historyAt_ = next;
    field_->setText(historyAt_ == history_.size() ? typed_ : history_[historyAt_]);
    field_->selectAll();
    // Searched as typing, so that passing through entries does not reorder the history under the
    // user's steps.
    search(JournalFind::Kind::Typing);
}

QString FindBar::resultText() const { return resultFor(Form::Long); }

// Returning true swallows an event; returning false lets the watched widget have it. The view
// loses only Alt+O and a plain Escape, and only while the bar is visible.
bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    const auto* key = event->type() == QEvent::KeyPress ? dynamic_cast<const QKeyEvent*>(event) : nullptr;
    const bool escape = key && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    if (watched == viewObject_ || watched == viewportObject_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            place();
        // Alt+O and Escape in the view act as they would from the field.
        if (watched == viewObject_ && key && isVisible() && key->key() == Qt::Key_O
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
            onlyMatching_->toggle();
            return true;
        }
        // Escape works in two stages: the first press brings back the whole journal, the next
        // closes the bar.
        if (watched == viewObject_ && escape && isVisible()) {
            if (onlyMatching_->isChecked())
                onlyMatching_->setChecked(false);
            else
                close();
            return true;
        }
        return false;
    }
    if (!key)
        return false;
    if (escape) {
        if (onlyMatching_->isChecked())
            onlyMatching_->setChecked(false);
        else
            close();
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The Enter key of the number pad carries KeypadModifier, as do the arrow keys on macOS; left
    // in, it would make the comparisons below fail.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((enter && modifiers == Qt::ShiftModifier) || key->matches(QKeySequence::FindPrevious)) {
        findPrevious();
        return true;
    }
    if ((enter && modifiers == Qt::NoModifier) || key->matches(QKeySequence::FindNext)) {
        findNext();
        return true;
    }
    // Only the field has a history to step through; on a toggle the arrow keys keep their usual
    // meaning.
    if (watched == field_ && modifiers == Qt::NoModifier
        && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        stepHistory(key->key() == Qt::Key_Up ? -1 : 1);
        return true;
    }
    return false;
}

void FindBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The text widths have changed although the bar's width may not have, so arrange() must
        // not take its early return.
        arrangedWidth_ = -1;
        if (parentWidget())
            place();
    }
}

// Lays the bar along the viewport's bottom edge, in the parent's coordinates; the parent must be
// an ancestor of the viewport for mapTo() to work. A viewport of 800 by 600 at the origin and a
// bar 30 high give a bar at y 570.
void FindBar::place()
{
    const QWidget* viewport = view_.searchedArea()->viewport();
    const QPoint topLeft = viewport->mapTo(parentWidget(), QPoint(0, 0));
    // Comes before the height is asked for, as it decides between one line and two.
    arrange(viewport->width());
    const int height = sizeHint().height();
    setGeometry(topLeft.x(), topLeft.y() + viewport->height() - height, viewport->width(), height);
    const QScrollBar* bar = view_.searchedArea()->verticalScrollBar();
    if (marks_)
        marks_->setGeometry(QRect(bar->mapTo(parentWidget(), QPoint(0, 0)), bar->size()));
    if (isVisible())
        view_.setCoveredBottom(height);
}

void FindBar::arrange(int width)
{
    if (width == arrangedWidth_)
        return;
    arrangedWidth_ = width;
    const QFontMetrics metrics = result_->fontMetrics();
    const auto widest = [&metrics](const QStringList& texts) {
        int widest = 0;
        for (const QString& text : texts)
            widest = std::max(widest, metrics.horizontalAdvance(text));
        return widest + 2;
    };
    const QString count = number(widestCount);
    // These texts mirror the wordings of resultFor() and entriesResult(); a longer wording there
    // needs its counterpart here, or it will be shortened although the bar has room.
    const int longWidth
        = widest({ tr("Wrapped, %1 of %2+").arg(count, count), tr("Searching\u2026 100 % loaded"),
            tr("%1 matches+").arg(count), tr("No matches across lines"), tr("%1 entries\u2026").arg(count) });
    const int shortWidth = widest({ QStringLiteral("%1/%2").arg(count, count), tr("Searching\u2026"),
        tr("Not across lines"), tr("No matches") });
    const QMargins margins = layout_->contentsMargins();
    // What neither field nor result can use: the margins, the gap before the result, and each
    // button with its gap. With margins of 4, gaps of 4 and buttons 24 wide this is 12 + 4 * 28 =
    // 124.
    int fixed = margins.left() + margins.right() + layout_->horizontalSpacing();
    for (const QToolButton* button : { matchCase_, wholeWords_, diacritics_, onlyMatching_ })
        fixed += layout_->horizontalSpacing() + button->sizeHint().width();
    // The items only hold the widgets in place: deleting them leaves the widgets to the bar.
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;
    layout_->addWidget(field_, 0, 0);
    layout_->addWidget(matchCase_, 0, 1);
    layout_->addWidget(wholeWords_, 0, 2);
    layout_->addWidget(diacritics_, 0, 3);
    layout_->addWidget(onlyMatching_, 0, 4);
    layout_->setColumnStretch(0, 1);
    if (fixed + field_->minimumWidth() + shortWidth <= width) {
        // The field keeps about a third of the bar; the result takes what its long form needs
        // of the rest, and never less than its short form.
        const int fieldFloor = std::max(field_->minimumWidth(), width * 35 / 100);
        // With a width of 600, 124 fixed and a field floor of 210, 266 remain: a long form of 300
        // is cut to 266, one of 200 gets its 200.
        result_->setFixedWidth(std::max(shortWidth, std::min(longWidth, width - fixed - fieldFloor)));
        layout_->addWidget(result_, 0, 5);
    } else {
        // Too narrow for both on one line: the result has a line of its own, as wide as the bar.
        result_->setFixedWidth(width - margins.left() - margins.right());
        layout_->addWidget(result_, 1, 0, 1, 6);
    }
    layout_->invalidate();
    // The room for the result has changed, so its form is chosen anew.
    showResult();
}

QString FindBar::entriesResult(Form form) const
{
    if (!filter_->error().isEmpty())
        return filter_->error();
    const std::size_t count = filter_->entryCount();
    const bool partial = !filter_->isComplete();
    // Only the whole journal can say that no entry matches.
    if (count == 0 && !partial)
        return tr("No matches");
    const QString more = partial ? QStringLiteral("\u2026") : QString();
    if (form == Form::Shortest)
        return number(count) + more;
    const QString entries = count == 1 ? tr("1 entry") : tr("%1 entries").arg(number(count));
    return form == Form::Long ? entries + more : entries;
}

// The filter's count goes before the search's own result while entries are filtered, and an error
// goes before any count.
QString FindBar::resultFor(Form form) const
{
    if (filter_->isFiltering())
        return entriesResult(form);
    const bool shortForm = form != Form::Long;
    const bool shortest = form == Form::Shortest;
    if (!find_->error().isEmpty())
        return find_->error();
    // Dereferences the total, so callers check first that there is one. A partial total gets a
    // plus sign, except in the shortest form.
    const auto total = [this, shortest] {
        return number(*find_->total())
            + (find_->totalIsPartial() && !shortest ? QStringLiteral("+") : QString());
    };
    switch (find_->state()) {
    case JournalFind::State::Empty:
    case JournalFind::State::Idle:
        return {};
    case JournalFind::State::Searching:
        if (shortest)
            return tr("Searching\u2026");
        return shortForm ? tr("Searching\u2026 %1 %").arg(find_->loadedPercent())
                         : tr("Searching\u2026 %1 % loaded").arg(find_->loadedPercent());
    case JournalFind::State::Found: {
        const QString unknown = QStringLiteral("\u2026");
        const QString current = find_->number() ? number(*find_->number()) : unknown;
        const QString all = find_->total() ? total() : unknown;
        if (shortForm)
            return (find_->wrapped() && !shortest ? QStringLiteral("\u21BB ") : QString()) + current
                + QLatin1Char('/') + all;
        const QString text = tr("%1 of %2").arg(current, all);
        return find_->wrapped() ? tr("Wrapped, %1").arg(text) : text;
    }
    case JournalFind::State::Counted:
        if (!find_->total())
            return QStringLiteral("\u2026");
        if (shortest)
            return total();
        // The singular is only for a final count; a partial one may still grow and reads "1+
        // matches".
        return *find_->total() == 1 && !find_->totalIsPartial() ? tr("1 match")
                                                                : tr("%1 matches").arg(total());
    case JournalFind::State::NoMatches:
        return tr("No matches");
    case JournalFind::State::AcrossLines:
        return shortForm ? tr("Not across lines") : tr("No matches across lines");
    }
    return {};
}

void FindBar::showResult()
{
    const JournalFind::State state = find_->state();
    // States in which there can be matches to mark. In Idle, with no filter, the marks are left as
    // they are.
    const bool marked = state == JournalFind::State::Found || state == JournalFind::State::Counted
        || state == JournalFind::State::Searching;
    if (marks_ && filter_->isFiltering())
        // The ticks stand for places in the whole journal, which is not shown.
        marks_->clear();
    else if (marks_ && isVisible() && marked)
        marks_->mark(find_->currentSearch(), view_.searchedJournal());
    else if (marks_ && state != JournalFind::State::Idle)
        marks_->clear();
    // An empty filter result warns only once the whole journal has been looked at, so the field
    // does not flash red at the start.
    if (filter_->isFiltering())
        setWarning(filter_->isComplete() && filter_->entryCount() == 0);
    else
        setWarning(find_->state() == JournalFind::State::NoMatches
            || find_->state() == JournalFind::State::AcrossLines);
    // The long form where it fits, else a shorter one, else as much as fits.
    const QString full = resultFor(Form::Long);
    const QFontMetrics metrics = result_->fontMetrics();
    // The fixed width set by arrange() is valid at once, while the label's actual width follows
    // only when the layout runs.
    const int room = result_->minimumWidth();
    QString text = full;
    // Each shorter form is tried only if the one before it is too wide; what is still too wide is
    // elided.
    for (const Form form : { Form::Short, Form::Shortest }) {
        if (metrics.horizontalAdvance(text) > room)
            text = resultFor(form);
    }
    const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    result_->setToolTip(shown == full ? QString() : full);
    // Batches of found entries call this often; an unchanged text ends here, so screen readers are
    // not told the same thing again.
    if (shown == result_->text())
        return;
    result_->setText(shown);
    // Screen readers hear the result whole from the field, which keeps the focus, and from the
    // label.
    field_->setAccessibleDescription(full);
    result_->setAccessibleName(full);
    QAccessibleEvent nameChanged(result_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent descriptionChanged(field_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&descriptionChanged);
    Q_EMIT resultChanged();
}

void FindBar::setWarning(bool warning)
{
    if (warning == isWarning())
        return;
    if (!warning) {
        // An empty palette drops the field's own colours, and it follows the application's again,
        // including later theme changes.
        field_->setPalette(QPalette());
        return;
    }
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, warningBase);
    // Set along with the base, since a dark theme's light text would be hard to read on the light
    // red.
    palette.setColor(QPalette::Text, Qt::black);
    field_->setPalette(palette);
}

// The palette itself is the record of the warning; there is no separate flag to keep in step.
bool FindBar::isWarning() const { return field_->palette().color(QPalette::Base) == warningBase; }
