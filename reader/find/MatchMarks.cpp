/*
 * Finds match offsets on a worker thread and paints them as ticks. mark() starts the worker, whose
 * result comes back to arrived() as a queued call; painting then derives pixel rows from the
 * stored offsets. The worker writes no member itself, and a generation number tells its current
 * result from a superseded one.
 */
#include "reader/find/MatchMarks.h"

#include "journal/base/JournalError.h"
#include "journal/read/JournalIndex.h"
#include "journal/search/JournalSearch.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// As many ranges as a tall screen has pixel rows: more could not show.
constexpr std::uint64_t ranges = 2048;

// Each range is searched only to its first match: small blocks keep that from reading far.
constexpr std::size_t blockSize = std::size_t { 64 } * 1024;

const QColor tickColour(230, 120, 0);

} // namespace

MatchMarks::MatchMarks(QScrollBar* bar, QWidget* parent)
    : QWidget(parent)
    , bar_(bar)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a background fill, the bar stays visible between the ticks.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

MatchMarks::~MatchMarks() { stop(); }

void MatchMarks::stop()
{
    // Joining cannot recall a result already queued, so the number changes too: one sent as
    // generation 3 finds 4 in arrived() and is dropped.
    ++generation_;
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    worker_ = {};
}

void MatchMarks::clear()
{
    stop();
    search_.reset();
    journal_.reset();
    offsets_.clear();
    done_ = true;
    hide();
}

void MatchMarks::mark(std::shared_ptr<const journal::JournalSearch> search,
    std::shared_ptr<const journal::JournalIndex> journal)
{
    if (!search || search->matchesNothing() || !journal) {
        clear();
        return;
    }
    const std::uint64_t end = journal->textEnd();
    // While the journal loads, its text end grows, so the same search is run again over the longer
    // text.
    if (search == search_ && journal == journal_ && end == markedEnd_)
        return;
    stop();
    search_ = search;
    journal_ = journal;
    markedEnd_ = end;
    offsets_.clear();
    done_ = false;
    show();
    raise();
    update();
    // Read after stop() has raised it, so that this run's result is accepted.
    const unsigned generation = generation_;
    const journal::JournalSearch marker(search->query(), search->options(), blockSize);
    const journal::ByteSource* source = &journal->source();
    // The captured journal keeps the object behind the raw source pointer alive while the thread
    // reads.
    worker_ = std::jthread([this, generation, marker, journal, source, end](const std::stop_token& stop) {
        std::vector<std::uint64_t> offsets;
        try {
            offsets = marker.firstMatchPerRange(*source, end, ranges, stop);
        } catch (const journal::JournalError&) {
            // A journal that cannot be read again shows no ticks.
        }
        // A stopped run reports nothing; a failed read still reports, with no offsets, so that
        // done_ becomes true.
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, offsets] { arrived(generation, offsets); }, Qt::QueuedConnection);
    });
}

void MatchMarks::arrived(unsigned generation, std::vector<std::uint64_t> offsets)
{
    if (generation != generation_)
        return;
    offsets_ = std::move(offsets);
    done_ = true;
    update();
    Q_EMIT marked();
}

std::vector<int> MatchMarks::tickRows() const
{
    std::vector<int> rows;
    if (!journal_ || journal_->rowCount() == 0)
        return rows;
    QStyleOptionSlider option;
    option.initFrom(bar_);
    option.orientation = Qt::Vertical;
    option.minimum = bar_->minimum();
    option.maximum = bar_->maximum();
    option.pageStep = bar_->pageStep();
    option.sliderPosition = bar_->sliderPosition();
    option.sliderValue = bar_->value();
    const QRect groove
        = bar_->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar_);
    if (groove.height() <= 0)
        return rows;
    const double rowCount = static_cast<double>(journal_->rowCount());
    for (const std::uint64_t offset : offsets_) {
        const double row = static_cast<double>(journal_->rowAt(offset).row);
        // With 1000 rows and a groove 101 pixels high, row 500 lands 50 pixels below its top; row
        // 505 gives 50.5, cut to the same pixel, and adds no second tick.
        const int y = groove.top() + static_cast<int>(row / rowCount * (groove.height() - 1));
        if (rows.empty() || rows.back() != y)
            rows.push_back(y);
    }
    return rows;
}

void MatchMarks::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A width of 15 leaves 3 pixels free on each side and a tick 9 wide.
    const int inset = std::max(width() / 5, 1);
    for (const int y : tickRows())
        painter.fillRect(QRect(inset, y, width() - 2 * inset, 1), tickColour);
}
