/*
 * Runs find in a journal on a worker thread and turns the answers into a state, a match number and
 * a total. A request goes through prepareSearch(), which ends the previous worker and clears its
 * results, then start(), whose thread posts found(), counted() or failed() back as queued calls.
 * Each posted call carries the generation it was started under, and raising generation_ makes the
 * older ones drop out. Events from the view and the arrivals timer cancel, extend or repeat work
 * through the same members; the worker touches none of them itself and uses only what it captured.
 */
#include "reader/find/JournalFind.h"

#include "journal/base/JournalError.h"
#include "journal/read/JournalIndex.h"
#include "journal/search/JournalSearch.h"
#include "journal/search/MatchCounter.h"
#include "reader/find/SearchableView.h"

#include <QTimerEvent>

#include <algorithm>

namespace {

// How much a count reads between looks at its stop token and its progress.
constexpr std::uint64_t countSlice = std::uint64_t { 32 } << 20;

// How often a search that found nothing yet looks at what has arrived of a journal loading.
constexpr int arrivalsInterval = 100;

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

JournalFind::JournalFind(SearchableView& view, QObject* parent)
    : QObject(parent)
    , view_(view)
{
    view_.watch(SearchableView::Event::JournalShown, this, [this] { journalShown(); });
    view_.watch(SearchableView::Event::LoadFinished, this, [this] { loadFinished(); });
    view_.watch(SearchableView::Event::SelectionChanged, this, [this] { selectionChanged(); });
}

// The worker posts its results to this object, so it has to be joined while the object still
// exists.
JournalFind::~JournalFind() { stopWorker(); }

void JournalFind::setQuery(const QString& query, Options options)
{
    query_ = query;
    options_ = options;
}

int JournalFind::loadedPercent() const { return view_.loadedPercent(); }

// Blocks until the worker has seen its stop token and returned. Calls it queued before that still
// arrive afterwards, so a caller that cancels or replaces a search must raise generation_ as well.
void JournalFind::stopWorker()
{
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    worker_ = {};
    finished_ = true;
}

// Emits even when the state stays the same, so callers also use it to announce a changed number,
// total or error. The arrivals timer runs only in Searching; an active timer is left alone so that
// its interval does not start over.
void JournalFind::setState(State state)
{
    state_ = state;
    if (state != State::Searching)
        arrivals_.stop();
    else if (!arrivals_.isActive())
        arrivals_.start(arrivalsInterval, this);
    Q_EMIT resultChanged();
}

// Makes the search for the query and the options, and takes the journal shown; false when
// no text can match (an empty query, or one with a line break), with the state saying why.
bool JournalFind::prepareSearch()
{
    // Raised before the worker is stopped, so that whatever it has already queued counts as old.
    ++generation_;
    stopWorker();
    error_.clear();
    findPending_ = false;
    searchedEnd_ = 0;
    number_.reset();
    total_.reset();
    totalPartial_ = false;
    if (query_.isEmpty() || hasLineBreak(query_)) {
        search_.reset();
        view_.setHighlight(nullptr);
        setState(query_.isEmpty() ? State::Empty : State::AcrossLines);
        return false;
    }
    const QByteArray text = query_.toUtf8();
    const std::string query(text.constData(), static_cast<std::size_t>(text.size()));
    const journal::JournalSearch::Options options { options_.matchCase, options_.wholeWords,
        options_.matchDiacritics };
    // An unchanged query keeps the same search object. search() relies on this: it compares the
    // pointers to tell whether the old number and total still apply.
    if (!search_ || search_->query() != query || !(search_->options() == options))
        search_ = std::make_shared<const journal::JournalSearch>(query, options);
    if (active_)
        view_.setHighlight(search_);
    journal_ = view_.searchedJournal();
    return true;
}

// Both ends must agree: a selection that the user extended or shortened from the match no longer
// counts as being on it.
bool JournalFind::onCurrentMatch() const
{
    const std::optional<journal::SearchMatch> current = view_.currentMatch();
    return current && view_.selectedBytes() == std::pair { current->offset, current->end() };
}

void JournalFind::search(Kind kind)
{
    const bool sameSearch
        = search_ && state_ == State::Found && query_ == QString::fromStdString(search_->query());
    // Saved here because prepareSearch() clears the number and total, and they are needed below to
    // decide whether a step can do without a new count.
    const std::optional<std::uint64_t> oldNumber = number_;
    const std::optional<std::uint64_t> oldTotal = total_;
    const bool oldPartial = totalPartial_;
    const std::uint64_t oldCountedEnd = countedEnd_;
    const auto oldSearch = search_;
    if (!prepareSearch())
        return;
    const std::uint64_t end = journal_->textEnd();
    const bool onCurrent = onCurrentMatch();
    const std::optional<journal::SearchMatch> current = view_.currentMatch();
    const auto [selectionStart, selectionEnd] = view_.selectedBytes();
    std::uint64_t from = 0;
    switch (kind) {
    case Kind::Typing:
    case Kind::Previous:
        // Typing starts at the match's own start, so a longer query can stay where it is: with a
        // match at bytes 100 to 103, one more letter searches from 100 again, while Next would go
        // from 103.
        from = onCurrent ? current->offset : selectionStart;
        break;
    case Kind::Next:
        from = onCurrent ? current->end() : selectionEnd;
        break;
    }
    // Going on to the next or previous match of a search already counted only moves the
    // number; anything else counts again.
    step_ = 0;
    // The old numbers hold only if the selection is still on the match, the total was complete and
    // the journal has not grown since. Then found() turns 3 of 120 into 4 of 120 and the worker
    // runs no count.
    if (kind != Kind::Typing && sameSearch && oldSearch == search_ && onCurrent && oldNumber && oldTotal
        && !oldPartial && oldCountedEnd == end) {
        step_ = kind == Kind::Next ? 1 : -1;
        number_ = oldNumber;
        total_ = oldTotal;
    }
    lastKind_ = kind;
    origin_ = from;
    // A step keeps its old number on show until found() moves it; any other search shows none
    // until its count reports.
    start(FindRequest { from, kind == Kind::Previous, 0 }, std::nullopt, step_ == 0);
    Q_EMIT resultChanged();
}

void JournalFind::activate()
{
    active_ = true;
    if (query_.isEmpty() || hasLineBreak(query_)) {
        if (state_ != State::Empty && state_ != State::AcrossLines)
            prepareSearch();
        return;
    }
    const bool current
        = search_ && journal_ == view_.searchedJournal() && state_ == State::Found && onCurrentMatch();
    // A match that is still selected in the same journal keeps its number; in any other case the
    // matches are counted afresh without moving the selection.
    if (current) {
        view_.setHighlight(search_);
        // The count may have stopped when the bar was last left.
        if (finished_ && (!total_ || totalPartial_))
            recount();
        return;
    }
    countAll();
}

void JournalFind::countAll()
{
    if (!prepareSearch())
        return;
    start(std::nullopt, std::nullopt, true);
    // Set after start() without a race: the worker's results are queued, so they cannot be handled
    // before this function returns to the event loop.
    setState(State::Counted);
}

// A finished count survives leaving, so that activate() can take it up again; an unfinished or
// partial one is dropped and the state goes back to Idle.
void JournalFind::leave()
{
    active_ = false;
    ++generation_;
    stopWorker();
    findPending_ = false;
    view_.setHighlight(nullptr);
    if (state_ == State::Searching || (state_ == State::Found && (!total_ || totalPartial_))
        || (state_ == State::Counted && (!total_ || totalPartial_))) {
        number_.reset();
        total_.reset();
        setState(search_ ? State::Idle : State::Empty);
    }
}

void JournalFind::journalShown()
{
    // Another journal: what was found belongs to the one before.
    ++generation_;
    stopWorker();
    journal_.reset();
    findPending_ = false;
    number_.reset();
    total_.reset();
    error_.clear();
    // The search object is kept, but with journal_ cleared and the state no longer Found,
    // activate() counts the new journal from scratch.
    setState(query_.isEmpty() ? State::Empty : State::Idle);
    if (active_)
        activate();
}

void JournalFind::loadFinished()
{
    if (!active_ || !journal_ || journal_ != view_.searchedJournal())
        return;
    if (state_ == State::Searching) {
        searchArrived();
        return;
    }
    // While a find is pending nothing is restarted here; found() and counted() check for
    // themselves whether the load ended in the meantime.
    if (countedEnd_ < journal_->textEnd() && !findPending_)
        recount();
}

// What was counted of the part that had arrived is counted again over the whole.
void JournalFind::recount()
{
    // With a match selected, only its number and the total are worked out again: its offset goes
    // in as the mark, and no find runs, so the caret stays put.
    if (state_ == State::Found && onCurrentMatch()) {
        const std::uint64_t mark = view_.currentMatch()->offset;
        const bool wasWrapped = wrapped_;
        prepareSearch();
        wrapped_ = wasWrapped;
        start(std::nullopt, mark, true);
        setState(State::Found);
    } else if (state_ == State::Found || state_ == State::Counted) {
        countAll();
    }
}

void JournalFind::selectionChanged()
{
    // Only a search's own answer moves the caret onto its match: any other move is the user's,
    // who has left the search.
    if (state_ == State::Searching || findPending_) {
        ++generation_;
        stopWorker();
        findPending_ = false;
        setState(State::Idle);
    } else if (state_ == State::Found && !onCurrentMatch()) {
        number_.reset();
        setState(total_ ? State::Counted : State::Idle);
    }
}

void JournalFind::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != arrivals_.timerId())
        return QObject::timerEvent(event);
    // A search still running is left to finish. The signal in the other case lets the loaded
    // percentage be shown anew while waiting.
    if (finished_ && journal_ && journal_->textEnd() > searchedEnd_)
        searchArrived();
    else
        Q_EMIT resultChanged();
}

void JournalFind::searchArrived()
{
    if (!search_ || !journal_)
        return;
    ++generation_;
    stopWorker();
    const std::uint64_t reach = search_->maxMatchBytes();
    // Steps back by the longest possible match, to catch one that straddles the old end: with 1000
    // bytes searched and a reach of 12, the search resumes at 988. The min keeps the unsigned
    // subtraction from going below zero; a result of 0 makes the worker do an ordinary wrapping
    // search.
    const std::uint64_t arrivedFrom = searchedEnd_ - std::min(searchedEnd_, reach);
    start(FindRequest { origin_, lastKind_ == Kind::Previous, arrivedFrom }, std::nullopt, true);
    Q_EMIT resultChanged();
}

// Expects search_ and journal_ to be set and the previous worker stopped. The text end and
// completeness are read here, once, so that the find and the count cover the same bytes even if
// the journal grows meanwhile.
void JournalFind::start(std::optional<FindRequest> find, std::optional<std::uint64_t> mark, bool count)
{
    finished_ = false;
    findPending_ = find.has_value();
    const unsigned generation = generation_;
    const std::shared_ptr<const journal::JournalSearch> search = search_;
    const std::shared_ptr<const journal::JournalIndex> journal = journal_;
    const std::uint64_t end = journal->textEnd();
    const bool complete = journal->complete();
    countedEnd_ = end;
    // Only the source is read on the thread: it may be read from any thread, while the
    // index itself belongs to the view's.
    const journal::ByteSource* source = &journal->source();
    // The captured shared pointers keep the search and the index alive, and with the index the
    // source that the raw pointer refers to, even after the members are replaced.
    worker_ = std::jthread([this, generation, search, journal, source, end, complete, find, mark, count](
                               const std::stop_token& stop) {
        try {
            std::optional<std::uint64_t> markAt = mark;
            if (find) {
                std::optional<journal::SearchMatch> match;
                bool wrapped = false;
                if (find->arrivedFrom > 0) {
                    // Nothing matched in what had arrived: the first match of what arrived since
                    // is the answer either way, and it lies past the origin.
                    match = find->backward ? search->findBackward(*source, end, end, stop)
                                           : search->findForward(*source, end, find->arrivedFrom, stop);
                    // The backward search runs from the very end and may come upon text before the
                    // new part; such a match is not an answer here.
                    if (match && match->offset < find->arrivedFrom)
                        match.reset();
                    // Going backward, the new part is reached only by passing the start of the
                    // text: from origin 500, a match at 1900 is a wrapped one. Going forward, it
                    // is simply further on.
                    wrapped = find->backward;
                } else {
                    const auto direction = find->backward ? journal::JournalSearch::Direction::Backward
                                                          : journal::JournalSearch::Direction::Forward;
                    if (const auto wrappedMatch
                        = search->findWrapping(*source, end, find->from, direction, stop)) {
                        match = wrappedMatch->match;
                        wrapped = wrappedMatch->wrapped;
                    }
                }
                if (stop.stop_requested())
                    return;
                QMetaObject::invokeMethod(
                    this, [this, generation, match, wrapped, end] { found(generation, match, wrapped, end); },
                    Qt::QueuedConnection);
                if (!match || !count)
                    return;
                markAt = match->offset;
            }
            journal::MatchCounter counter(*search, end);
            if (markAt)
                counter.setMark(*markAt);
            bool numberSent = false;
            while (!counter.step(*source, countSlice, stop)) {
                if (stop.stop_requested())
                    return;
                // The number is known as soon as the count has passed the mark, so it is sent
                // ahead of the total: two matches before the mark give number 3. Without a total,
                // counted() leaves the work marked as running.
                if (!numberSent && counter.countBeforeMark()) {
                    numberSent = true;
                    const std::uint64_t number = *counter.countBeforeMark() + 1;
                    QMetaObject::invokeMethod(
                        this, [this, generation, number] { counted(generation, number, std::nullopt, true); },
                        Qt::QueuedConnection);
                }
            }
            if (stop.stop_requested())
                return;
            const std::uint64_t number = counter.countBeforeMark().value_or(0) + 1;
            const std::uint64_t total = counter.count();
            QMetaObject::invokeMethod(
                this,
                [this, generation, number, total, complete] {
                    counted(generation, number, total, !complete);
                },
                Qt::QueuedConnection);
        } catch (const journal::JournalError& error) {
            // The text is copied here because the exception is gone by the time failed() runs. An
            // exception that left the thread function would end the program.
            const QString message = QString::fromLocal8Bit(error.what());
            QMetaObject::invokeMethod(
                this, [this, generation, message] { failed(generation, message); }, Qt::QueuedConnection);
        }
    });
}

void JournalFind::found(
    unsigned generation, std::optional<journal::SearchMatch> match, bool wrapped, std::uint64_t searchedTo)
{
    if (generation != generation_)
        return;
    findPending_ = false;
    if (!match) {
        searchedEnd_ = searchedTo;
        finished_ = true;
        number_.reset();
        total_.reset();
        // Only the whole journal can say that nothing matches.
        if (journal_->complete() && searchedTo >= journal_->textEnd()) {
            setState(State::NoMatches);
            return;
        }
        setState(State::Searching);
        // The load ended while this search ran: the rest is searched now, not at the next look.
        if (journal_->complete())
            searchArrived();
        return;
    }
    wrapped_ = wrapped;
    // A wrapped step lands on the other end of the count: Next from 120 of 120 gives 1, Previous
    // from 1 gives 120. The clamps keep the number between 1 and the total. No count follows a
    // step, so the work ends here.
    if (step_ != 0 && number_ && total_ && *total_ > 0) {
        if (step_ > 0)
            number_ = wrapped ? 1 : std::min(*number_ + 1, *total_);
        else
            number_ = wrapped ? *total_ : std::max<std::uint64_t>(*number_ - 1, 1);
        finished_ = true;
    }
    // Selected before the state says so, so that the selection's move is known as the
    // search's own.
    state_ = State::Found;
    view_.showMatch(*match);
    setState(State::Found);
}

void JournalFind::counted(
    unsigned generation, std::uint64_t number, std::optional<std::uint64_t> total, bool partial)
{
    if (generation != generation_)
        return;
    number_ = number;
    if (total) {
        total_ = total;
        totalPartial_ = partial;
        finished_ = true;
        // The load ended while this count ran: the whole is counted now.
        if (partial && journal_ && journal_->complete()) {
            Q_EMIT resultChanged();
            recount();
            return;
        }
        // A total of zero is final only for a complete journal; until then the state stays
        // Counted.
        if (state_ == State::Counted && *total == 0 && journal_ && journal_->complete()) {
            setState(State::NoMatches);
            return;
        }
    }
    Q_EMIT resultChanged();
}

void JournalFind::failed(unsigned generation, const QString& message)
{
    if (generation != generation_)
        return;
    finished_ = true;
    findPending_ = false;
    error_ = message;
    // Leaving Searching stops the arrivals timer in setState(), so a failed search is not tried
    // again at each look.
    if (state_ == State::Searching)
        state_ = State::Idle;
    setState(state_);
}
