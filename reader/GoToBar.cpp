/*
 * Takes a typed date or row and moves the journal view there. go parses the text and hands the
 * query to answer; when too little of the journal has loaded, the query is kept in waiting_ and
 * rowsArrived tries it again as rows come in. Editing the text, showing another journal, closing
 * the bar or asking again drops it. Event filters on the view and its viewport keep the bar on the
 * bottom edge, and the view is told how much of it is covered.
 */
#include "reader/GoToBar.h"

#include "journal/read/GoToQuery.h"
#include "journal/read/JournalEntries.h"
#include "journal/read/JournalIndex.h"
#include "reader/JournalView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

// The local date at midnight. tm counts years from 1900 and months from 0: 119, 2 and 15 give
// 2019-3-15.
journal::StampTime today(std::time_t now)
{
    std::tm local {};
    localtime_r(&now, &local);
    return { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0 };
}

} // namespace

GoToBar::GoToBar(JournalView* view, QWidget* parent)
    : QWidget(parent)
    , view_(view)
    , field_(new QLineEdit(this))
    , result_(new QLabel(this))
    , clock_([] { return std::time(nullptr); })
{
    // A child widget paints no background by default, and the journal's text would show through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    layout->addWidget(field_, 1);
    layout->addWidget(result_);
    field_->setAccessibleName(tr("Go to date"));
    field_->setPlaceholderText(tr("Go to date: 2019-3-15, 2019-3-15 14:30, today, #12000"));
    field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * 8);
    // The result can repeat what was typed, which must not be taken for markup.
    result_->setTextFormat(Qt::PlainText);
    field_->installEventFilter(this);
    // Only compared with in eventFilter, never followed, so that needs nothing of view_.
    viewObject_ = view_;
    viewportObject_ = view_->viewport();
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(view_, &JournalView::rowsArrived, this, &GoToBar::rowsArrived);
    // The end of loading can settle a query without new rows, as for a row past the end.
    connect(view_, &JournalView::loadFinished, this, &GoToBar::rowsArrived);
    connect(view_, &JournalView::journalShown, this, [this] {
        waiting_.reset();
        setResult({});
    });
    // textEdited comes only from the user's typing, not from text set by code.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        waiting_.reset();
        setResult({});
    });
    hide();
}

GoToBar::~GoToBar()
{
    // The view may have been destroyed first; view_ is null then.
    if (view_)
        view_->setCoveredBottom(0);
}

QString GoToBar::resultText() const { return result_->text(); }

void GoToBar::open()
{
    place();
    show();
    raise();
    // place reports the height only for a visible bar, which this may not have been when it ran.
    view_->setCoveredBottom(height());
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void GoToBar::close()
{
    // Otherwise rows arriving later would still move the cursor.
    waiting_.reset();
    hide();
    view_->setCoveredBottom(0);
    view_->setFocus(Qt::OtherFocusReason);
}

void GoToBar::go()
{
    waiting_.reset();
    asked_ = field_->text().trimmed();
    const auto query = journal::GoToQuery::parse(asked_.toStdString(), today(clock_()));
    if (!query) {
        setResult(tr("Type a date like 2019-3-15, or #row"));
        return;
    }
    if (!answer(*query)) {
        waiting_ = std::make_unique<journal::GoToQuery>(*query);
        setResult(tr("Waiting for the journal to load\u2026"));
    }
}

bool GoToBar::answer(const journal::GoToQuery& query)
{
    // Dates and rows are the whole journal's.
    view_->showWholeJournal();
    const journal::JournalIndex& journal = *view_->journal();
    if (query.kind == journal::GoToQuery::Kind::row) {
        // A row past those loaded may still come. Once the journal is complete, the last row
        // stands in: row 12000 of 500 becomes row 499.
        if (query.row >= journal.rowCount() && !journal.complete())
            return false;
        view_->showRowAtTop(std::min(query.row, journal.rowCount() - 1), false);
        // close frees waiting_, which query refers to when rowsArrived calls, so query must not be
        // read after it.
        close();
        return true;
    }
    const journal::JournalEntries entries(journal);
    const journal::JournalEntries::Answer found = entries.firstOnOrAfter(query.time);
    using Kind = journal::JournalEntries::Answer::Kind;
    if (found.kind == Kind::waiting)
        return false;
    if (found.kind == Kind::found) {
        setResult({});
        view_->showRowAtTop(found.row, false);
        close();
        return true;
    }
    // This counts as answered, so it is not tried again, and the bar stays open to show it.
    setResult(tr("No entry on or after %1").arg(asked_));
    if (const auto last = entries.lastEntry())
        view_->showRowAtTop(*last, false);
    return true;
}

void GoToBar::rowsArrived()
{
    if (waiting_ && answer(*waiting_))
        waiting_.reset();
}

void GoToBar::setResult(const QString& text)
{
    result_->setText(text);
    result_->setVisible(!text.isEmpty());
}

bool GoToBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only watched, never consumed: the view must still handle its own events.
    if (watched == viewObject_ || watched == viewportObject_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            place();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        close();
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        go();
        return true;
    }
    return false;
}

void GoToBar::place()
{
    const QWidget* viewport = view_->viewport();
    // setGeometry takes the parent's coordinates. A viewport 400 high at y 30 and a bar 28 high
    // give y 402.
    const QPoint topLeft = viewport->mapTo(parentWidget(), QPoint(0, 0));
    const int height = sizeHint().height();
    setGeometry(topLeft.x(), topLeft.y() + viewport->height() - height, viewport->width(), height);
    if (isVisible())
        view_->setCoveredBottom(height);
}
