#pragma once

#include "reader/find/EntryFilter.h"
#include "reader/find/JournalFind.h"
#include "reader/find/MatchMarks.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class SearchableView;

// Find in the journal: a field, the search's toggles and the result, laid over the bottom edge
// of a journal view (a child of the view's parent, so that the view's font and colours are not
// its own, and no control moves for it). The search itself is a JournalFind that the bar owns
// and shows.
//
// Typing searches as you type; Enter and F3 go to the next match, Shift+Enter and Shift+F3 to
// the previous one; Up and Down step through this run's earlier queries; Escape hides the bar
// and hands the keyboard back to the view with the match selected. Alt+O shows only the
// entries that hold a match, and the result counts them; Escape first goes back to the whole
// journal, a second one hides the bar.
//
// The result keeps one width whatever it says, so that the field never moves as it changes:
// the width of its longest form when the bar has room for it, else of its short form
// ("3/120"), else the result takes a line of its own under the field.
class FindBar : public QWidget {
    Q_OBJECT

public:
    // parent holds the view; the bar places itself over the view's viewport.
    FindBar(SearchableView& view, QWidget* parent);
    ~FindBar() override;
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // Shows the bar with the keyboard in the field, its text selected. A selection of one
    // line in the view becomes the query.
    void open();
    // Hides the bar; the keyboard goes back to the view, with the current match selected.
    void close();
    // Hides the bar and leaves the search, without moving the keyboard.
    void dismiss();

    // The query as searched: line breaks as they were pasted.
    QString query() const;
    void setQuery(const QString& query);
    JournalFind::Options options() const;
    void setOptions(JournalFind::Options options);
    bool matchCase() const { return options().matchCase; }
    void setMatchCase(bool matchCase);
    // This run's earlier queries, oldest first.
    QStringList history() const { return history_; }
    void setHistory(QStringList history) { history_ = std::move(history); }

    void findNext();
    void findPrevious();

    QLineEdit* field() const { return field_; }
    QToolButton* matchCaseButton() const { return matchCase_; }
    QToolButton* wholeWordsButton() const { return wholeWords_; }
    QToolButton* diacriticsButton() const { return diacritics_; }
    QToolButton* onlyMatchingButton() const { return onlyMatching_; }
    const EntryFilter& filter() const { return *filter_; }
    QLabel* resultLabel() const { return result_; }
    // The ticks in the view's scroll bar where the matches are.
    const MatchMarks* marks() const { return marks_; }
    const JournalFind& find() const { return *find_; }
    // "3 of 120", "No matches", "Wrapped, 1 of 120"; empty without a query. The label shows it
    // in a shorter form when the bar is narrow ("\u21BB 1/120").
    QString resultText() const;
    // The field shows that nothing matches.
    bool isWarning() const;
    // No search or count is running for what the bar shows.
    bool isIdle() const { return find_->isIdle() && filter_->isIdle(); }

    // How a query is shown in the field: without the line breaks it ends with, and those
    // inside it as a visible sign.
    static QString shownQuery(const QString& text);

Q_SIGNALS:
    // The result text changed: a match was found or counted, or none was.
    void resultChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void edited();
    void search(JournalFind::Kind kind);
    void onlyMatchingToggled(bool on);
    // The search the entries shown are filtered by: the query with the bar's options, or none
    // when no text can match.
    std::shared_ptr<const journal::JournalSearch> filterSearch() const;

    void remember();
    void stepHistory(int step);
    void showResult();
    // The result's text: "Wrapped, 3 of 120+", "\u21BB 3/120+", "3/120".
    enum class Form { Long, Short, Shortest };
    QString resultFor(Form form) const;
    QString entriesResult(Form form) const;
    void place();
    // Puts the result beside the field or under it, and fixes its width, for the bar's width.
    void arrange(int width);
    void setWarning(bool warning);

    SearchableView& view_;
    // What the bar watches, only compared with: events may come while they are destroyed.
    const QObject* viewObject_ = nullptr;
    const QObject* viewportObject_ = nullptr;
    JournalFind* find_;
    QGridLayout* layout_;
    QLineEdit* field_;
    QToolButton* matchCase_;
    QToolButton* wholeWords_;
    QToolButton* diacritics_;
    QToolButton* onlyMatching_;
    EntryFilter* filter_;
    QLabel* result_;
    // A sibling of the bar, as it lies over the view's scroll bar; the parent deletes its
    // children in the order they were last raised, so it may go first.
    QPointer<MatchMarks> marks_;
    int arrangedWidth_ = -1;

    QStringList history_;
    // Where Up and Down are in the history; history_.size() is the query being typed.
    qsizetype historyAt_ = 0;
    QString typed_;
};
