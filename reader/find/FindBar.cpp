#include "reader/find/FindBar.h"

#include "journal/base/JournalError.h"
#include "journal/read/JournalIndex.h"
#include "journal/search/MatchCounter.h"
#include "reader/JournalView.h"
#include "reader/JournalViewModel.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// How much a count reads between looks at its stop token and its progress.
constexpr std::uint64_t countSlice = std::uint64_t { 32 } << 20;

// The field's colours when nothing matches.
const QColor warningBase(255, 190, 190);

} // namespace

FindBar::FindBar(JournalView* view, QWidget* parent)
    : QWidget(parent)
    , view_(view)
    , field_(new QLineEdit(this))
    , matchCase_(new QCheckBox(tr("Match &case"), this))
    , result_(new QLabel(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    layout->addWidget(field_, 1);
    layout->addWidget(matchCase_);
    layout->addWidget(result_);
    field_->setAccessibleName(tr("Find in journal"));
    field_->setPlaceholderText(tr("Find"));
    field_->setClearButtonEnabled(false);
    field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * 8);
    result_->setTextFormat(Qt::PlainText);
    // Alt+C or a click toggles it without taking the keyboard from the field; Tab reaches it.
    matchCase_->setFocusPolicy(Qt::TabFocus);
    field_->installEventFilter(this);
    matchCase_->installEventFilter(this);
    viewObject_ = view_;
    viewportObject_ = view_->viewport();
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(field_, &QLineEdit::textEdited, this, [this] { search(Kind::Typing); });
    connect(matchCase_, &QCheckBox::toggled, this, [this] { search(Kind::Typing); });
    connect(view_, &JournalView::journalShown, this, &FindBar::journalChanged);
    connect(view_, &JournalView::loadFinished, this, &FindBar::journalChanged);
    hide();
}

FindBar::~FindBar()
{
    stopWorker();
    if (view_) {
        view_->setHighlight(nullptr);
        view_->setCoveredBottom(0);
    }
}

QString FindBar::query() const { return field_->text(); }

void FindBar::setQuery(const QString& query) { field_->setText(query); }

bool FindBar::matchCase() const { return matchCase_->isChecked(); }

void FindBar::setMatchCase(bool matchCase)
{
    const QSignalBlocker blocker(matchCase_);
    matchCase_->setChecked(matchCase);
}

void FindBar::open()
{
    place();
    show();
    raise();
    view_->setCoveredBottom(height());
    if (search_)
        view_->setHighlight(search_);
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void FindBar::close()
{
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    view_->setHighlight(nullptr);
    view_->setCoveredBottom(0);
    if (hadFocus || view_->isVisible())
        view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext() { search(Kind::Next); }

void FindBar::findPrevious() { search(Kind::Previous); }

QString FindBar::resultText() const { return result_->text(); }

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    const auto* key = event->type() == QEvent::KeyPress ? dynamic_cast<const QKeyEvent*>(event) : nullptr;
    const bool escape = key && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    if (watched == viewObject_ || watched == viewportObject_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            place();
        // Escape in the view closes an open bar too, as it would from the field.
        if (watched == viewObject_ && escape && isVisible()) {
            close();
            return true;
        }
        return false;
    }
    if (!key)
        return false;
    if (escape) {
        close();
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((enter && modifiers == Qt::ShiftModifier) || key->matches(QKeySequence::FindPrevious)) {
        findPrevious();
        return true;
    }
    if ((enter && modifiers == Qt::NoModifier) || key->matches(QKeySequence::FindNext)) {
        findNext();
        return true;
    }
    return false;
}

void FindBar::place()
{
    const QWidget* viewport = view_->viewport();
    const QPoint topLeft = viewport->mapTo(parentWidget(), QPoint(0, 0));
    const int height = sizeHint().height();
    setGeometry(topLeft.x(), topLeft.y() + viewport->height() - height, viewport->width(), height);
    if (isVisible())
        view_->setCoveredBottom(height);
}

void FindBar::stopWorker()
{
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    worker_ = {};
    finished_ = true;
}

void FindBar::journalChanged()
{
    if (journal_ && journal_ == view_->journal()) {
        // The journal loaded to its end: what was searched or counted of the part that had
        // arrived is done again over the whole.
        if (!search_ || countedEnd_ >= journal_->textEnd())
            return;
        if (findPending_ || state_ == State::NoMatches) {
            // Nothing has moved yet: the same search again, from the same place.
            search(findPending_ ? lastKind_ : Kind::Typing);
        } else if (state_ == State::Found && view_->currentMatch()) {
            ++generation_;
            stopWorker();
            number_.reset();
            total_.reset();
            start(std::nullopt, view_->currentMatch()->offset, true);
            showResult();
        }
        return;
    }
    // Another journal: what was found belongs to the one before.
    ++generation_;
    stopWorker();
    journal_.reset();
    findPending_ = false;
    state_ = search_ ? State::Idle : State::Empty;
    number_.reset();
    total_.reset();
    error_.clear();
    setWarning(false);
    showResult();
}

void FindBar::search(Kind kind)
{
    const QByteArray text = field_->text().toUtf8();
    ++generation_;
    stopWorker();
    error_.clear();
    if (text.isEmpty()) {
        search_.reset();
        view_->setHighlight(nullptr);
        state_ = State::Empty;
        setWarning(false);
        showResult();
        return;
    }
    const std::string query(text.constData(), static_cast<std::size_t>(text.size()));
    const bool sameSearch = search_ && search_->query() == query && search_->matchCase() == matchCase();
    if (!sameSearch)
        search_ = std::make_shared<const journal::JournalSearch>(query, matchCase());
    view_->setHighlight(search_);
    journal_ = view_->journal();
    const std::uint64_t end = journal_->textEnd();

    // From the current match while it is still what is selected; else from the cursor, or
    // the selection the user made.
    const JournalViewModel& model = view_->model();
    const std::optional<Match> current = view_->currentMatch();
    const bool onCurrent = current && model.hasSelection()
        && model.selectionStart() == model.positionOfByte(current->offset)
        && model.selectionEnd() == model.positionOfByte(current->end());
    std::uint64_t from = 0;
    auto direction = journal::JournalSearch::Direction::Forward;
    switch (kind) {
    case Kind::Typing:
        from = onCurrent ? current->offset : model.journalOffset(model.selectionStart());
        break;
    case Kind::Next:
        from = onCurrent ? current->end() : model.journalOffset(model.selectionEnd());
        break;
    case Kind::Previous:
        from = onCurrent ? current->offset : model.journalOffset(model.selectionStart());
        direction = journal::JournalSearch::Direction::Backward;
        break;
    }
    // Going on to the next or previous match of a search already counted only moves the
    // number; anything else counts again.
    step_ = 0;
    if (kind != Kind::Typing && sameSearch && onCurrent && number_ && total_ && countedEnd_ == end)
        step_ = kind == Kind::Next ? 1 : -1;
    else {
        number_.reset();
        total_.reset();
    }
    lastKind_ = kind;
    start(FindRequest { from, direction }, 0, step_ == 0);
}

void FindBar::start(std::optional<FindRequest> find, std::uint64_t mark, bool count)
{
    finished_ = false;
    findPending_ = find.has_value();
    const unsigned generation = generation_;
    const std::shared_ptr<const journal::JournalSearch> search = search_;
    const std::shared_ptr<const journal::JournalIndex> journal = journal_;
    const std::uint64_t end = journal->textEnd();
    countedEnd_ = end;
    // Only the source is read on the thread: it may be read from any thread, while the
    // index itself belongs to the view's.
    const journal::ByteSource* source = &journal->source();
    worker_ = std::jthread(
        [this, generation, search, journal, source, end, find, mark, count](const std::stop_token& stop) {
            try {
                std::uint64_t markAt = mark;
                if (find) {
                    const auto match = search->findWrapping(*source, end, find->from, find->direction, stop);
                    if (stop.stop_requested())
                        return;
                    QMetaObject::invokeMethod(
                        this, [this, generation, match] { found(generation, match); }, Qt::QueuedConnection);
                    if (!match || !count)
                        return;
                    markAt = match->match.offset;
                }
                journal::MatchCounter counter(*search, end);
                counter.setMark(markAt);
                bool numberSent = false;
                while (!counter.step(*source, countSlice, stop)) {
                    if (stop.stop_requested())
                        return;
                    if (!numberSent && counter.countBeforeMark()) {
                        numberSent = true;
                        const std::uint64_t number = *counter.countBeforeMark() + 1;
                        QMetaObject::invokeMethod(
                            this, [this, generation, number] { counted(generation, number, std::nullopt); },
                            Qt::QueuedConnection);
                    }
                }
                if (stop.stop_requested())
                    return;
                const std::uint64_t number = counter.countBeforeMark().value_or(0) + 1;
                const std::uint64_t total = counter.count();
                QMetaObject::invokeMethod(
                    this, [this, generation, number, total] { counted(generation, number, total); },
                    Qt::QueuedConnection);
            } catch (const journal::JournalError& error) {
                const QString message = QString::fromLocal8Bit(error.what());
                QMetaObject::invokeMethod(
                    this, [this, generation, message] { failed(generation, message); }, Qt::QueuedConnection);
            }
        });
}

void FindBar::found(unsigned generation, std::optional<journal::JournalSearch::WrappedMatch> match)
{
    if (generation != generation_)
        return;
    findPending_ = false;
    if (!match) {
        state_ = State::NoMatches;
        finished_ = true;
        number_.reset();
        total_.reset();
        setWarning(true);
        showResult();
        return;
    }
    state_ = State::Found;
    wrapped_ = match->wrapped;
    if (step_ != 0 && number_ && total_ && *total_ > 0) {
        if (step_ > 0)
            number_ = match->wrapped ? 1 : std::min(*number_ + 1, *total_);
        else
            number_ = match->wrapped ? *total_ : std::max<std::uint64_t>(*number_ - 1, 1);
        finished_ = true;
    }
    setWarning(false);
    view_->showMatch(match->match);
    showResult();
}

void FindBar::counted(unsigned generation, std::uint64_t number, std::optional<std::uint64_t> total)
{
    if (generation != generation_)
        return;
    number_ = number;
    if (total) {
        total_ = total;
        finished_ = true;
    }
    showResult();
}

void FindBar::failed(unsigned generation, const QString& message)
{
    if (generation != generation_)
        return;
    finished_ = true;
    findPending_ = false;
    error_ = message;
    showResult();
}

void FindBar::showResult()
{
    QString text;
    if (!error_.isEmpty())
        text = error_;
    else if (state_ == State::NoMatches)
        text = tr("No matches");
    else if (state_ == State::Found) {
        const QString unknown = QStringLiteral("\u2026");
        text = tr("%1 of %2")
                   .arg(number_ ? QString::number(*number_) : unknown,
                       total_ ? QString::number(*total_) : unknown);
        if (wrapped_)
            text = tr("Wrapped, %1").arg(text);
    }
    if (text == result_->text())
        return;
    result_->setText(text);
    // Screen readers hear the result from the field, which keeps the focus, and from the
    // label.
    field_->setAccessibleDescription(text);
    QAccessibleEvent nameChanged(result_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent descriptionChanged(field_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&descriptionChanged);
    Q_EMIT resultChanged();
}

void FindBar::setWarning(bool warning)
{
    if (!warning) {
        field_->setPalette(QPalette());
        return;
    }
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, warningBase);
    palette.setColor(QPalette::Text, Qt::black);
    field_->setPalette(palette);
}

bool FindBar::isWarning() const { return field_->palette().color(QPalette::Base) == warningBase; }
