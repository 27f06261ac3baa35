#pragma once

#include "journal/store/StartStamp.h"

#include <QWidget>

#include <ctime>
#include <functional>
#include <memory>

class JournalFollower;

namespace Ui {
class TForm1;
}

// The main window: a note editor, "Save", the font zoom, the about text and the journal view.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::time_t()>;

    // The clock gives the stamp of the run's entries when the window is created, and the time
    // F5 types into a note; tests pass a fixed one.
    explicit TForm1(
        Clock clock = [] { return std::time(nullptr); }, QWidget* parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    void FormResize();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    // The journal's file changed while viewed: what was appended shows; a journal truncated
    // or replaced is read again from its start.
    void JournalChanged();

    // Five lines, each ended by a carriage return but the last.
    static const QString aboutText;

    // True while editing, false while viewing the journal.
    bool ViewReady = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TForm1> ui_;
    Clock clock_;
    journal::StartStamp startStamp_;
    JournalFollower* follower_;
};

// The program's one main window, created by main().
extern TForm1* Form1;
