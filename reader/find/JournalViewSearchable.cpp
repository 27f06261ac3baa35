/*
 * Answers find's questions by forwarding them to the JournalView, with little logic of its own.
 * Load progress is computed from the journal's byte counts, the selection is translated from model
 * positions to journal bytes, and events are mapped to the view's signals.
 */
#include "reader/find/JournalViewSearchable.h"

#include "journal/read/FileBytes.h"
#include "journal/read/JournalIndex.h"
#include "reader/JournalView.h"

QAbstractScrollArea* JournalViewSearchable::searchedArea() { return &view_; }

std::shared_ptr<const journal::JournalIndex> JournalViewSearchable::searchedJournal() const
{
    return view_.journal();
}

int JournalViewSearchable::loadedPercent() const
{
    const auto journal = view_.journal();
    const auto* file = journal ? dynamic_cast<const journal::FileBytes*>(&journal->source()) : nullptr;
    // Progress needs a file length to divide by: without a journal, with a source that is not a
    // FileBytes, or with an empty file it is 0.
    if (!file || file->length() == 0)
        return 0;
    // 50 bytes loaded of 200 give 5000 / 200 = 25; the cap keeps the result at 100 if more bytes
    // are loaded than the length reported.
    return static_cast<int>(std::min<std::uint64_t>(journal->loadedBytes() * 100 / file->length(), 100));
}

std::pair<std::uint64_t, std::uint64_t> JournalViewSearchable::selectedBytes() const
{
    const JournalViewModel& model = view_.model();
    return { model.journalOffset(model.selectionStart()), model.journalOffset(model.selectionEnd()) };
}

QString JournalViewSearchable::selectedSearchText() { return view_.selectedText(); }

std::optional<journal::SearchMatch> JournalViewSearchable::currentMatch() const
{
    return view_.currentMatch();
}

void JournalViewSearchable::showMatch(journal::SearchMatch match) { view_.showMatch(match); }

void JournalViewSearchable::setHighlight(std::shared_ptr<const journal::JournalSearch> search)
{
    view_.setHighlight(std::move(search));
}

void JournalViewSearchable::setCoveredBottom(int pixels) { view_.setCoveredBottom(pixels); }

// The connection runs from the view itself to context, so it does not depend on this adapter
// staying alive.
QMetaObject::Connection JournalViewSearchable::watch(
    Event event, QObject* context, std::function<void()> slot)
{
    switch (event) {
    case Event::JournalShown:
        return QObject::connect(&view_, &JournalView::journalShown, context, std::move(slot));
    case Event::LoadFinished:
        return QObject::connect(&view_, &JournalView::loadFinished, context, std::move(slot));
    case Event::SelectionChanged:
        return QObject::connect(&view_, &JournalView::selectionChanged, context, std::move(slot));
    }
    return {};
}
