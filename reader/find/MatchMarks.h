#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class QScrollBar;
namespace journal {
class JournalIndex;
class JournalSearch;
}

// Ticks in a scroll bar's groove where the matches of a search lie, so that the user sees
// where in the journal they are. The text is cut into as many equal byte ranges as there are
// ticks at most; a thread of its own finds which ranges hold a match, each range searched only
// up to its first one, and the ticks go where their rows are, at most one per pixel row. Laid
// over the bar by the find bar, as the find bar is laid over the view: a sibling, transparent
// to the mouse.
class MatchMarks : public QWidget {
    Q_OBJECT

public:
    // parent is the find bar's; bar is the scroll bar marked.
    MatchMarks(QScrollBar* bar, QWidget* parent);
    ~MatchMarks() override;
    MatchMarks(const MatchMarks&) = delete;
    MatchMarks& operator=(const MatchMarks&) = delete;

    // Marks the matches of search in journal (nothing without a search); does nothing when
    // they are marked already for the same text.
    void mark(std::shared_ptr<const journal::JournalSearch> search,
        std::shared_ptr<const journal::JournalIndex> journal);
    void clear();
    // The pixel rows of the ticks, in the bar's coordinates, for tests.
    std::vector<int> tickRows() const;
    // The marks for the search asked for have all been found.
    bool isDone() const { return done_; }

Q_SIGNALS:
    void marked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stop();
    void arrived(unsigned generation, std::vector<std::uint64_t> offsets);

    QScrollBar* bar_;
    std::shared_ptr<const journal::JournalSearch> search_;
    std::shared_ptr<const journal::JournalIndex> journal_;
    std::uint64_t markedEnd_ = 0;
    // The first match of each range that has one.
    std::vector<std::uint64_t> offsets_;
    std::jthread worker_;
    unsigned generation_ = 0;
    bool done_ = true;
};
