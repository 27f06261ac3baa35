#include "ui/Unit1.h"

#include "journal/base/JournalError.h"
#include "journal/store/JournalFile.h"
#include "reader/JournalFollower.h"
#include "reader/JournalView.h"
#include "reader/JournalViewModel.h"
#include "toolkit/ButtonKeys.h"
#include "toolkit/EventGuard.h"
#include "toolkit/FormAccessible.h"
#include "toolkit/MessageBox.h"
#include "ui_Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

TForm1* Form1 = nullptr;

namespace {

// What a button does, for screen readers and as its tooltip; the caption stays as designed.
void describe(QWidget* button, const QString& words)
{
    button->setAccessibleName(words);
    button->setToolTip(words);
}

} // namespace

const QString TForm1::aboutText = QStringLiteral(
    "Quillomat\rprogrammer: Harrowmede\remail: quillomat@example.org\r2012-june\rversion: 2.0");

TForm1::TForm1(Clock clock, QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::TForm1>())
    , clock_(std::move(clock))
    , follower_(new JournalFollower(this))
{
    // Announced as a window, with only the controls shown, whether the journal or the editor.
    FormAccessible::install({ &TForm1::staticMetaObject, &TMemo::staticMetaObject });
    ui_->setupUi(this);
    connect(ui_->Button1, &QPushButton::clicked, this, EventGuard::guarded(this, &TForm1::Button1Click));
    connect(ui_->Button2, &QPushButton::clicked, this, EventGuard::guarded(this, &TForm1::Button2Click));
    connect(ui_->Button3, &QPushButton::clicked, this, EventGuard::guarded(this, &TForm1::Button3Click));
    connect(ui_->Button4, &QPushButton::clicked, this, EventGuard::guarded(this, &TForm1::Button4Click));
    connect(ui_->Button5, &QPushButton::clicked, this, EventGuard::guarded(this, &TForm1::Button5Click));
    connect(ui_->Memo1, &TMemo::journalReadFailed, this, [](int error) {
        EventGuard::run([error] { throw journal::JournalError::fromErrno("pread", error); });
    });
    connect(follower_, &JournalFollower::changed, this, EventGuard::guarded(this, &TForm1::JournalChanged));
    for (QPushButton* button : { ui_->Button1, ui_->Button2, ui_->Button3, ui_->Button4, ui_->Button5 })
        ButtonKeys::install(button);
    // F5 in the note stamps the time the clock gives then.
    ui_->Memo1->editor()->setClock(clock_);
    // The platform's Save key is a click on "Save", so it does nothing while "Save" is disabled.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, ui_->Button1, &QPushButton::click);

    // Centred on the screen when first shown; the designed position only counts without one.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    EventGuard::run([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    startStamp_ = journal::StartStamp::at(clock_());
    ViewReady = true;
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    EventGuard::run([this] { FormResize(); });
}

void TForm1::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The icon's PNG decoder probes image plugins, which costs the first window more than
    // anything else it does: the icon comes once the window is on screen.
    if (windowIcon().isNull())
        QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(QStringLiteral(":/quillomat.png"))); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    event->accept();
    EventGuard::run([this] { FormClose(); });
}

void TForm1::FormResize()
{
    // Save follows the right edge, the rest of the bottom row keeps its distance from the
    // left, the row follows the bottom edge and the editor takes what is left.
    const int W = width();
    const int H = height();
    const auto setLeft = [](QWidget* control, int left) { control->move(left, control->y()); };
    const auto setTop = [](QWidget* control, int top) { control->move(control->x(), top); };
    TMemo* memo = ui_->Memo1;
    memo->resize(std::max(W - 25, 0), memo->height());
    memo->resize(memo->width(), std::max(H - 50, 0));
    setTop(ui_->Button1, H - 33);
    setLeft(ui_->Button1, W - 90);
    setLeft(ui_->Label1, 16);
    setTop(ui_->Label1, H - 29);
    setLeft(ui_->Button2, 56);
    setTop(ui_->Button2, H - 33);
    setLeft(ui_->Button3, 80);
    setTop(ui_->Button3, H - 33);
    setLeft(ui_->Button4, 114);
    setTop(ui_->Button4, H - 33);
    setLeft(ui_->Button5, 144);
    setTop(ui_->Button5, H - 33);
}

void TForm1::FormClose() { QCoreApplication::exit(0); }

void TForm1::Button1Click()
{
    {
        // The note is converted before the journal is opened: another window waiting for the
        // lock should wait only for the write, not for this.
        const std::string note = ui_->Memo1->noteBytes();
        const std::string prefix = startStamp_.prefix();
        auto journal = journal::JournalFile::openForAppend();
        if (!note.empty())
            journal.appendEntry({ prefix, note, "\r\n" });
    }
    ui_->Memo1->clear();
    ui_->Memo1->setFocus();
}

void TForm1::Button2Click() { ui_->Memo1->setFontSize(ui_->Memo1->fontSize() + 1); }

void TForm1::Button3Click() { ui_->Memo1->setFontSize(ui_->Memo1->fontSize() - 1); }

void TForm1::Button4Click() { MessageBox::showMessage(this, aboutText); }

void TForm1::Button5Click()
{
    TMemo* memo = ui_->Memo1;
    if (ViewReady) {
        auto journal = journal::JournalFile::openForReading();
        ui_->Button1->setEnabled(false);
        memo->setScrollBars(TMemo::ScrollStyle::Vertical);
        memo->setReadOnly(true);
        if (journal.wasCreated())
            memo->setJournalText({});
        else
            memo->showJournal(std::move(journal).releaseForReading());
        follower_->follow(QStringLiteral("MyNotes.txt"));
        ui_->Button5->setText(QStringLiteral("closeview"));
        describe(ui_->Button5, QStringLiteral("Close view"));
        memo->setAccessibleName(QStringLiteral("Journal"));
        ViewReady = false;
    } else {
        follower_->stop();
        ui_->Button5->setText(QStringLiteral("view"));
        describe(ui_->Button5, QStringLiteral("View journal"));
        memo->setAccessibleName(QStringLiteral("Note"));
        ui_->Button1->setEnabled(true);
        memo->setScrollBars(TMemo::ScrollStyle::None);
        memo->setReadOnly(false);
        memo->clear();
        ViewReady = true;
    }
}

void TForm1::JournalChanged()
{
    TMemo* memo = ui_->Memo1;
    JournalView* view = memo->journalView();
    if (ViewReady || view->followFile("MyNotes.txt"))
        return;
    const bool hadText = view->rowCount() > 1 || !view->model().rowText(0).isEmpty();
    auto journal = journal::JournalFile::openForReading();
    if (journal.wasCreated())
        memo->setJournalText({});
    else
        memo->showJournal(std::move(journal).releaseForReading());
    if (hadText)
        view->showNote(QStringLiteral("Journal changed: read again"));
}
