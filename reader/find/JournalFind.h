#pragma once

#include "journal/search/SearchMatch.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class SearchableView;
namespace journal {
class JournalIndex;
class JournalSearch;
}

// The state of find in a journal view: the query, the search running on a thread of its own,
// the match found and the count, "3 of 120". The find bar shows it and feeds it; the view is
// reached only through SearchableView.
//
// Typing searches from the current match's start (or the caret); Next goes on from its end,
// Previous from its start, around the text's ends. A new search stops the one before, and a
// result that comes back late for an older search is dropped. While the journal still loads,
// what has arrived is searched, the rest as it arrives, and "nothing found" is not an answer
// until the whole is known. A search the user left (the bar closed, the caret moved, another
// query) never moves the caret later.
class JournalFind : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool matchCase = false;
        bool wholeWords = false;
        bool matchDiacritics = false;
        friend bool operator==(const Options&, const Options&) = default;
    };
    enum class Kind { Typing, Next, Previous };
    enum class State {
        // No query.
        Empty,
        // A query, not searched in this journal or from this caret yet.
        Idle,
        // Nothing found in the part of the journal loaded so far; the rest is searched as it
        // arrives.
        Searching,
        // A match selected: number() of total().
        Found,
        // The query's matches counted, none selected: total().
        Counted,
        NoMatches,
        // The query holds a line break: no match can.
        AcrossLines,
    };

    JournalFind(SearchableView& view, QObject* parent = nullptr);
    ~JournalFind() override;
    JournalFind(const JournalFind&) = delete;
    JournalFind& operator=(const JournalFind&) = delete;

    // Sets the query (line breaks as they were typed or pasted) without searching.
    void setQuery(const QString& query, Options options);
    QString query() const { return query_; }
    Options options() const { return options_; }

    // Searches anew for the query.
    void search(Kind kind);
    // The bar shows: the matches are highlighted, and the result is made to belong to the
    // journal shown and its caret.
    void activate();
    // The bar hides: no highlights, and nothing running moves the caret later.
    void leave();

    State state() const { return state_; }
    // The search made for the query, if any.
    std::shared_ptr<const journal::JournalSearch> currentSearch() const { return search_; }
    bool wrapped() const { return wrapped_; }
    std::optional<std::uint64_t> number() const { return number_; }
    std::optional<std::uint64_t> total() const { return total_; }
    // The total counted so far covers only the part of the journal loaded.
    bool totalIsPartial() const { return totalPartial_; }
    int loadedPercent() const;
    QString error() const { return error_; }
    // No search or count is running for what is shown.
    bool isIdle() const { return finished_ && state_ != State::Searching; }

Q_SIGNALS:
    void resultChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct FindRequest {
        std::uint64_t from;
        bool backward;
        // Only matches at or after this offset: the part of the journal that has just arrived.
        std::uint64_t arrivedFrom;
    };

    // Searches on the worker: a find (if any), then, if count, a count that numbers the match
    // found (or, without a find, the match at mark).
    void start(std::optional<FindRequest> find, std::optional<std::uint64_t> mark, bool count);
    void found(unsigned generation, std::optional<journal::SearchMatch> match, bool wrapped,
        std::uint64_t searchedTo);
    void counted(unsigned generation, std::uint64_t number, std::optional<std::uint64_t> total, bool partial);
    void failed(unsigned generation, const QString& message);
    void journalShown();
    void loadFinished();
    void selectionChanged();
    // Searches the part of the journal that arrived since the last look.
    void searchArrived();
    void recount();
    // Counts every match of the journal shown, none selected.
    void countAll();
    bool prepareSearch();
    bool onCurrentMatch() const;
    void stopWorker();
    void setState(State state);

    SearchableView& view_;
    QString query_;
    Options options_;
    bool active_ = false;

    std::shared_ptr<const journal::JournalSearch> search_;
    // The journal searched, kept while a worker reads it.
    std::shared_ptr<const journal::JournalIndex> journal_;
    std::jthread worker_;
    bool finished_ = true;
    unsigned generation_ = 0;
    // Where the text counted ended: a journal still loading grows after it.
    std::uint64_t countedEnd_ = 0;
    // Where the text searched ended, while nothing was found in a journal still loading.
    std::uint64_t searchedEnd_ = 0;
    // Next (1) or previous (-1) from a counted match, numbered without counting again.
    int step_ = 0;
    // The last search asked for, where it started, and whether its match is still to come.
    Kind lastKind_ = Kind::Typing;
    std::uint64_t origin_ = 0;
    bool findPending_ = false;
    // Looks for what arrived while a search finds nothing in a journal still loading.
    QBasicTimer arrivals_;

    State state_ = State::Empty;
    bool wrapped_ = false;
    bool totalPartial_ = false;
    std::optional<std::uint64_t> number_;
    std::optional<std::uint64_t> total_;
    QString error_;
};
