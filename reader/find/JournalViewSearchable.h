/*
 * Puts a JournalView behind the SearchableView interface. The adapter keeps no state but a
 * reference, so each answer is the view's at the moment of the call and nothing here has to be
 * refreshed when the journal or selection changes.
 */
#pragma once

#include "reader/find/SearchableView.h"

class JournalView;

// The journal view as find sees it.
class JournalViewSearchable final : public SearchableView {
public:
    explicit JournalViewSearchable(JournalView& view)
        : view_(view)
    {
    }
    ~JournalViewSearchable() override = default;

    QAbstractScrollArea* searchedArea() override;
    std::shared_ptr<const journal::JournalIndex> searchedJournal() const override;
    int loadedPercent() const override;
    std::pair<std::uint64_t, std::uint64_t> selectedBytes() const override;
    QString selectedSearchText() override;
    std::optional<journal::SearchMatch> currentMatch() const override;
    void showMatch(journal::SearchMatch match) override;
    void setHighlight(std::shared_ptr<const journal::JournalSearch> search) override;
    void setCoveredBottom(int pixels) override;
    QMetaObject::Connection watch(Event event, QObject* context, std::function<void()> slot) override;

private:
    // Not owned: the view must outlive every call made through this object.
    JournalView& view_;
};
