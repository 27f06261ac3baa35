#pragma once

#include "journal/search/JournalSearch.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

class JournalView;
class QCheckBox;
class QLabel;
class QLineEdit;
namespace journal {
class JournalIndex;
}

// Find in the journal: a field, "Match case" and the result, laid over the bottom edge of a
// journal view (a child of the view's parent, so that the view's font and colours are not
// its own, and no control moves for it).
//
// Typing searches as you type from the current match's start (or the cursor); Enter and F3
// go to the next match, Shift+Enter and Shift+F3 to the previous one, around the text's ends;
// Escape hides the bar and hands the keyboard back to the view with the match selected.
//
// Searches run on a thread of their own, so that typing never waits for one: the first
// match comes back as soon as it is found, then the count of every match and the number of
// the current one ("3 of 120"). A new search stops the one before, and a result that comes
// back late for an older search is dropped.
class FindBar : public QWidget {
    Q_OBJECT

public:
    using Match = journal::JournalSearch::Match;

    // parent holds the view; the bar places itself over the view's viewport.
    FindBar(JournalView* view, QWidget* parent);
    ~FindBar() override;
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // Shows the bar with the keyboard in the field, its text selected.
    void open();
    // Hides the bar; the keyboard goes back to the view, with the current match selected.
    void close();

    QString query() const;
    void setQuery(const QString& query);
    bool matchCase() const;
    void setMatchCase(bool matchCase);

    void findNext();
    void findPrevious();

    QLineEdit* field() const { return field_; }
    QCheckBox* matchCaseBox() const { return matchCase_; }
    // "3 of 120", "No matches", "Wrapped, 1 of 120"; empty without a query.
    QString resultText() const;
    // The field shows that nothing matches.
    bool isWarning() const;
    // No search or count is running for what the bar shows.
    bool isIdle() const { return finished_; }

Q_SIGNALS:
    // The result text changed: a match was found or counted, or none was.
    void resultChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { Typing, Next, Previous };
    enum class State { Empty, Idle, Found, NoMatches };
    struct FindRequest {
        std::uint64_t from;
        journal::JournalSearch::Direction direction;
    };

    // Searches anew for the query, from the current match or the cursor.
    void search(Kind kind);
    // Runs a search on the worker: a find (if any), then, if count, a count that numbers the
    // match found (or, without a find, the match at mark).
    void start(std::optional<FindRequest> find, std::uint64_t mark, bool count);
    // The worker's answers, on the bar's thread; those of an older search are dropped.
    void found(unsigned generation, std::optional<journal::JournalSearch::WrappedMatch> match);
    void counted(unsigned generation, std::uint64_t number, std::optional<std::uint64_t> total);
    void failed(unsigned generation, const QString& message);
    void journalChanged();
    void stopWorker();
    void showResult();
    void place();
    void setWarning(bool warning);

    // The memo deletes its children in turn: the view may go first.
    QPointer<JournalView> view_;
    // What the bar watches, only compared with: events come while they are being destroyed.
    const QObject* viewObject_ = nullptr;
    const QObject* viewportObject_ = nullptr;
    QLineEdit* field_;
    QCheckBox* matchCase_;
    QLabel* result_;

    std::shared_ptr<const journal::JournalSearch> search_;
    // The journal searched, kept while a worker reads it.
    std::shared_ptr<const journal::JournalIndex> journal_;
    std::jthread worker_;
    bool finished_ = true;
    unsigned generation_ = 0;
    // Where the text counted ended: a journal still loading grows after it.
    std::uint64_t countedEnd_ = 0;
    // Next (1) or previous (-1) from a counted match, numbered without counting again.
    int step_ = 0;
    // The last search asked for, and whether its match is still to come.
    Kind lastKind_ = Kind::Typing;
    bool findPending_ = false;

    // What the bar shows.
    State state_ = State::Empty;
    bool wrapped_ = false;
    std::optional<std::uint64_t> number_;
    std::optional<std::uint64_t> total_;
    QString error_;
};
