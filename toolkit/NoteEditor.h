#pragma once

#include <QPlainTextEdit>

#include <ctime>
#include <functional>

// The note editor: a plain text editor that also stamps the time into a note. F5 (and
// "Insert date and time" in its context menu) types the current local date and time in the
// form an entry line begins with, "2026-12-15(tuesday)14:7": an entry's own stamp is the
// time the program started, so a window kept open all day needs this to date a note.
class NoteEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    using Clock = std::function<std::time_t()>;

    explicit NoteEditor(QWidget* parent = nullptr);

    // Where "now" comes from; tests pass a fixed one.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The local date and time of the clock's reading, as an entry line's stamp has it.
    QString stampText() const;
    void insertStamp();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Clock clock_;
};
