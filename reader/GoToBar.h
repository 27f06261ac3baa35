#pragma once

#include <QPointer>
#include <QWidget>

#include <ctime>
#include <functional>
#include <memory>

class JournalView;
class QLabel;
class QLineEdit;
namespace journal {
struct GoToQuery;
}

// Go to a date in the journal: a field and its result, laid over the bottom edge of a
// journal view as the find bar is. Return goes to the first entry, in the journal's order,
// stamped on or after the date typed ("2019-3-15", "2019-3", "2019", "2019-3-15 14:30",
// "today", "yesterday"), or to a row ("#12000"), shows it at the top of the view and gives
// the view the keyboard. With no such entry it says so and puts the cursor on the last
// entry. While the journal is still loading and the part it needs has not arrived, it says
// it waits, and answers once that part is there: never from a part of the journal.
class GoToBar : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::time_t()>;

    // parent holds the view; the bar places itself over the view's viewport.
    GoToBar(JournalView* view, QWidget* parent);
    ~GoToBar() override;
    GoToBar(const GoToBar&) = delete;
    GoToBar& operator=(const GoToBar&) = delete;

    // What "today" is read from; tests pass a fixed one.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Shows the bar with the keyboard in the field, its text selected.
    void open();
    void close();
    // Goes to what the field holds.
    void go();

    QLineEdit* field() const { return field_; }
    QString resultText() const;
    // An answer waits for the rest of the journal.
    bool isWaiting() const { return waiting_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Answers the query, or waits; true once answered.
    bool answer(const journal::GoToQuery& query);
    void rowsArrived();
    void place();
    void setResult(const QString& text);

    QPointer<JournalView> view_;
    const QObject* viewObject_ = nullptr;
    const QObject* viewportObject_ = nullptr;
    QLineEdit* field_;
    QLabel* result_;
    Clock clock_;
    QString asked_;
    std::unique_ptr<journal::GoToQuery> waiting_;
};
