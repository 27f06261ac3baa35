#pragma once

#include "journal/search/SearchMatch.h"

#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QObject;
class QString;
namespace journal {
class FilteredRows;
class JournalIndex;
class JournalSearch;
}

// What find needs of a view that shows a journal: what it shows, where its caret is, and a way
// to select and highlight matches. The find bar and the search talk to the view only through
// this, so that neither knows the view's class, and what they hear from it comes through
// connections that end with whichever of the two goes first.
class SearchableView {
public:
    enum class Event {
        // Another journal is shown.
        JournalShown,
        // The journal shown has been read to its end.
        LoadFinished,
        // The caret or the selection moved, by the user or by showMatch().
        SelectionChanged,
        // The view went back to the whole journal by itself, from showing only some entries.
        EntriesLeft,
    };

    SearchableView() = default;
    SearchableView(const SearchableView&) = delete;
    SearchableView& operator=(const SearchableView&) = delete;

    // The widget that shows the text: the find bar lies over its viewport, the match marks in
    // its vertical scroll bar.
    virtual QAbstractScrollArea* searchedArea() = 0;
    // The journal shown, up to its textEnd() while the rest is still loading.
    virtual std::shared_ptr<const journal::JournalIndex> searchedJournal() const = 0;
    // How much of the journal has been read, in percent, while it loads.
    virtual int loadedPercent() const = 0;
    // The selection's start and end in bytes of the journal; both the caret's without one.
    virtual std::pair<std::uint64_t, std::uint64_t> selectedBytes() const = 0;
    // The selected text, as copying it would give it.
    virtual QString selectedSearchText() = 0;
    virtual std::optional<journal::SearchMatch> currentMatch() const = 0;
    virtual void showMatch(journal::SearchMatch match) = 0;
    virtual void setHighlight(std::shared_ptr<const journal::JournalSearch> search) = 0;
    // Shows only the entries of rows, as they arrive, or the whole journal again (nullptr). The
    // caret stays on the same byte of the journal, or goes to the first entry shown after it.
    virtual void showEntries(std::shared_ptr<journal::FilteredRows> rows) = 0;
    // More entries of those shown have arrived, or the last one.
    virtual void entriesGrew() = 0;
    // Something covers the bottom of the viewport: the find bar.
    virtual void setCoveredBottom(int pixels) = 0;
    // Calls slot on each event while context lives.
    virtual QMetaObject::Connection watch(Event event, QObject* context, std::function<void()> slot) = 0;

protected:
    virtual ~SearchableView() = default;
};
