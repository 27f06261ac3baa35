#include "reader/find/EntryFilter.h"

#include "journal/base/JournalError.h"
#include "journal/read/JournalIndex.h"
#include "journal/search/FilteredRows.h"
#include "journal/search/JournalSearch.h"
#include "reader/find/SearchableView.h"

#include <QTimerEvent>

#include <algorithm>
#include <chrono>

namespace {

// How much of the text one step searches between looks at the stop token and the clock: the
// first steps are short, so that the first screen of a word found everywhere shows at once.
constexpr std::uint64_t firstStepBytes = std::uint64_t { 64 } << 10;
constexpr std::uint64_t stepBytes = std::uint64_t { 4 } << 20;
// How often found entries go to the view: often enough to fill the screen at once, seldom
// enough that the view's work on them stays small.
constexpr auto batchInterval = std::chrono::milliseconds(15);
// How often a filter that has reached the end of what has arrived looks for more.
constexpr int arrivalsInterval = 100;

} // namespace

EntryFilter::EntryFilter(SearchableView& view, QObject* parent)
    : QObject(parent)
    , view_(view)
{
    view_.watch(SearchableView::Event::EntriesLeft, this, [this] { entriesLeft(); });
    view_.watch(SearchableView::Event::LoadFinished, this, [this] { loadFinished(); });
}

EntryFilter::~EntryFilter() { stopWorker(); }

void EntryFilter::stopWorker()
{
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    worker_ = {};
    finished_ = true;
}

bool EntryFilter::isFiltering() const { return on_ && rows_ != nullptr; }

std::size_t EntryFilter::entryCount() const { return rows_ ? rows_->entryCount() : 0; }

void EntryFilter::show(std::shared_ptr<const journal::JournalSearch> search)
{
    const bool same = on_ && search && search_ && rows_ && journal_ == view_.searchedJournal()
        && search_->query() == search->query() && search_->options() == search->options();
    on_ = true;
    if (same)
        return;
    ++generation_;
    stopWorker();
    arrivals_.stop();
    error_.clear();
    search_ = std::move(search);
    complete_ = false;
    if (!search_ || search_->matchesNothing()) {
        rows_.reset();
        journal_.reset();
        view_.showEntries(nullptr);
        Q_EMIT changed();
        return;
    }
    journal_ = view_.searchedJournal();
    rows_ = std::make_shared<journal::FilteredRows>(journal_);
    resume_ = {};
    view_.showEntries(rows_);
    start();
    Q_EMIT changed();
}

void EntryFilter::leave()
{
    if (!on_)
        return;
    turnOff();
    view_.showEntries(nullptr);
    Q_EMIT changed();
}

void EntryFilter::entriesLeft()
{
    // The view went back to the whole journal by itself: the filter is off.
    if (!on_)
        return;
    turnOff();
    Q_EMIT changed();
}

void EntryFilter::turnOff()
{
    on_ = false;
    ++generation_;
    stopWorker();
    arrivals_.stop();
    rows_.reset();
    journal_.reset();
    search_.reset();
}

void EntryFilter::loadFinished()
{
    if (isFiltering() && finished_ && !complete_)
        start();
}

void EntryFilter::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != arrivals_.timerId())
        return QObject::timerEvent(event);
    if (!isFiltering() || complete_) {
        arrivals_.stop();
        return;
    }
    if (finished_ && (journal_->textEnd() > filteredEnd_ || journal_->complete()))
        start();
}

void EntryFilter::start()
{
    finished_ = false;
    const unsigned generation = generation_;
    const journal::JournalSearch search = *search_;
    const std::shared_ptr<const journal::JournalIndex> journal = journal_;
    const std::uint64_t end = journal->textEnd();
    const bool complete = journal->complete();
    const journal::MatchingEntries::Resume from = resume_;
    filteredEnd_ = end;
    // Only the source is read on the thread: the index belongs to the view's. The entries are
    // made ready for the rows there too, so that the view only takes them in.
    const journal::ByteSource* source = &journal->source();
    auto first = std::make_shared<journal::FilteredRows::Batch>(rows_->batch());
    worker_ = std::jthread(
        [this, generation, search, journal, source, end, complete, from, first](const std::stop_token& stop) {
            using Clock = std::chrono::steady_clock;
            using Batch = journal::FilteredRows::Batch;
            try {
                journal::MatchingEntries entries(search, end, complete, from);
                std::vector<journal::MatchingEntries::Entry> found;
                std::shared_ptr<Batch> batch = first;
                const auto send = [&](bool done) {
                    batch->shrink();
                    auto next = std::make_shared<Batch>(batch->following());
                    const journal::MatchingEntries::Resume resume = entries.resumePoint();
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, batch, done, resume, complete] {
                            arrived(generation, std::move(*batch), done, resume, complete);
                        },
                        Qt::QueuedConnection);
                    batch = std::move(next);
                };
                Clock::time_point sent = Clock::now();
                bool sentAny = false;
                for (std::uint64_t step = firstStepBytes;; step = std::min(step * 2, stepBytes)) {
                    const bool done = entries.step(*source, step, found, stop);
                    if (stop.stop_requested())
                        return;
                    for (const journal::MatchingEntries::Entry& entry : found)
                        batch->add(entry);
                    found.clear();
                    if (done) {
                        send(true);
                        return;
                    }
                    // The first entries go at once: they are the first screen.
                    if (batch->empty() || (sentAny && Clock::now() - sent < batchInterval))
                        continue;
                    send(false);
                    sent = Clock::now();
                    sentAny = true;
                }
            } catch (const journal::JournalError& error) {
                const QString message = QString::fromLocal8Bit(error.what());
                QMetaObject::invokeMethod(
                    this, [this, generation, message] { failed(generation, message); }, Qt::QueuedConnection);
            }
        });
}

void EntryFilter::arrived(unsigned generation, journal::FilteredRows::Batch entries, bool done,
    journal::MatchingEntries::Resume resume, bool complete)
{
    if (generation != generation_ || !rows_)
        return;
    rows_->append(std::move(entries));
    if (done) {
        finished_ = true;
        resume_ = resume;
        if (complete) {
            complete_ = true;
            rows_->setComplete();
            arrivals_.stop();
        } else if (!arrivals_.isActive()) {
            arrivals_.start(arrivalsInterval, this);
        }
    }
    view_.entriesGrew();
    Q_EMIT changed();
}

void EntryFilter::failed(unsigned generation, const QString& message)
{
    if (generation != generation_)
        return;
    finished_ = true;
    error_ = message;
    Q_EMIT changed();
}
