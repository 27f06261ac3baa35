#pragma once

#include "journal/search/FilteredRows.h"
#include "journal/search/MatchingEntries.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class SearchableView;
namespace journal {
class JournalIndex;
class JournalSearch;
}

// Only the matching entries: the view shows the entries that hold a match of a query, found on
// a thread of its own and handed to the view in batches as they are found, so that the first
// screen shows at once and the window answers while the rest of a large journal is searched.
// While the journal loads, what has arrived is filtered, and the rest as it arrives.
class EntryFilter : public QObject {
    Q_OBJECT

public:
    explicit EntryFilter(SearchableView& view, QObject* parent = nullptr);
    ~EntryFilter() override;
    EntryFilter(const EntryFilter&) = delete;
    EntryFilter& operator=(const EntryFilter&) = delete;

    // Shows only the entries matching the search, filtering anew unless it is the search shown
    // already; a search that matches nothing (no query) shows the whole journal.
    void show(std::shared_ptr<const journal::JournalSearch> search);
    // Shows the whole journal again.
    void leave();

    bool isOn() const { return on_; }
    // Entries are shown, for a search that can match.
    bool isFiltering() const;
    std::size_t entryCount() const;
    // Every entry of the whole journal has been looked at.
    bool isComplete() const { return complete_; }
    QString error() const { return error_; }
    // Nothing runs for what is shown.
    bool isIdle() const { return finished_; }

Q_SIGNALS:
    void changed();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void start();
    void arrived(unsigned generation, journal::FilteredRows::Batch entries, bool done,
        journal::MatchingEntries::Resume resume, bool complete);
    void failed(unsigned generation, const QString& message);
    void stopWorker();
    // Ends the filtering and lets go of what it held; the view is left as it is.
    void turnOff();
    void entriesLeft();
    void loadFinished();

    SearchableView& view_;
    bool on_ = false;
    std::shared_ptr<const journal::JournalSearch> search_;
    std::shared_ptr<const journal::JournalIndex> journal_;
    std::shared_ptr<journal::FilteredRows> rows_;
    std::jthread worker_;
    unsigned generation_ = 0;
    bool finished_ = true;
    bool complete_ = false;
    journal::MatchingEntries::Resume resume_;
    // Where the text filtered ended, while the journal loads.
    std::uint64_t filteredEnd_ = 0;
    // Looks for what has arrived of a journal still loading.
    QBasicTimer arrivals_;
    QString error_;
};
