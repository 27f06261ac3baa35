// The journal view re-does what a read-only QPlainTextEdit does with the keyboard and the mouse.
// Qt's widget is the oracle: each sequence of input runs on both, over the same text, and what
// ends up selected must be the same.

#include "journal/read/ViewText.h"
#include "reader/JournalView.h"
#include "tests/support/ProjectFonts.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// A journal as the rows of its file, each written with a CR LF after it, as the program does.
using Rows = std::vector<std::string>;

// A place on screen: a screen line counted from the top of the viewport, and pixels from its left.
struct Spot {
    int line = 0;
    int x = 0;
};

struct Step {
    enum class Kind {
        Key,
        Click,
        ShiftClick,
        DoubleClick,
        TripleClick,
        Drag,
        Wheel,
        ScrollBarClick,
        ThumbDrag,
        DragPastEdge,
    };
    Kind kind = Kind::Key;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    int count = 1; // key presses, or wheel notches (down when positive)
    Spot at;
    Spot to;
    QStyle::SubControl part = QStyle::SC_None;
    double fraction = 0; // of the scroll bar's groove
    Qt::Edge edge = Qt::BottomEdge;
};
using Steps = QList<Step>;

Step key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, int count = 1)
{
    Step step;
    step.key = key;
    step.modifiers = modifiers;
    step.count = count;
    return step;
}

Step key(Qt::Key pressed, int count) { return key(pressed, {}, count); }

Step mouse(Step::Kind kind, Spot at, Spot to = {})
{
    Step step;
    step.kind = kind;
    step.at = at;
    step.to = to;
    return step;
}

Step click(Spot at) { return mouse(Step::Kind::Click, at); }
Step shiftClick(Spot at) { return mouse(Step::Kind::ShiftClick, at); }
Step doubleClick(Spot at) { return mouse(Step::Kind::DoubleClick, at); }
Step tripleClick(Spot at) { return mouse(Step::Kind::TripleClick, at); }
Step drag(Spot from, Spot to) { return mouse(Step::Kind::Drag, from, to); }

Step wheel(int notches, Spot at)
{
    Step step = mouse(Step::Kind::Wheel, at);
    step.count = notches;
    return step;
}

Step scrollBarClick(QStyle::SubControl part, int count = 1)
{
    Step step;
    step.kind = Step::Kind::ScrollBarClick;
    step.part = part;
    step.count = count;
    return step;
}

Step thumbDrag(double fraction)
{
    Step step;
    step.kind = Step::Kind::ThumbDrag;
    step.fraction = fraction;
    return step;
}

// Presses at a spot, leaves the viewport past an edge and holds the button there.
Step dragPastEdge(Spot from, Qt::Edge edge)
{
    Step step = mouse(Step::Kind::DragPastEdge, from);
    step.edge = edge;
    return step;
}

// Selects from the start of the text to the character under the spot: what it selects names
// that character exactly, after any scrolling.
Steps selectUpTo(Spot at)
{
    return { click(at), key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier) };
}

constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Both widgets have a styled panel's frame and 4 pixels between it and the text (the view's
// margin, the document's margin), so a viewport point is the same place in the text in both and
// needs no offset. Points are taken in the middle of a screen line: once scrolled,
// QPlainTextEdit shows the top line without the top margin while the view keeps it, and 4 pixels
// must not move a click to another line.
QPoint pointOf(const QWidget& viewport, Spot spot)
{
    constexpr int margin = 4;
    const int line = viewport.fontMetrics().lineSpacing();
    return { spot.x, margin + spot.line * line + line / 2 };
}

// QPlainTextEdit ends each line of a selection with U+2029 and copies it as LF; the view gives
// the line breaks as they stand in the file, CR LF. This is the one place where the two differ.
QString asInTheFile(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

std::string bytesOf(const Rows& rows)
{
    std::string bytes;
    for (const std::string& row : rows)
        bytes += row + "\r\n";
    return bytes;
}

// The same characters the view shows, each ill-formed UTF-8 sequence as one U+FFFD.
QString textOf(const Rows& rows)
{
    QString text;
    for (const std::string& row : rows) {
        const std::u16string shown = journal::ViewText::fromBytes(row);
        text += QString(reinterpret_cast<const QChar*>(shown.data()), static_cast<qsizetype>(shown.size()));
        text += QLatin1Char('\n');
    }
    return text;
}

QScrollBar& barOf(QAbstractScrollArea& widget) { return *widget.verticalScrollBar(); }

QRect partOf(QScrollBar& bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
}

void moveWithButton(QWidget& target, QPoint at)
{
    QTest::mouseMove(&target, at);
    // QPlainTextEdit's autoscroll reads where the mouse is rather than waiting for moves.
    QCursor::setPos(target.mapToGlobal(at));
}

void perform(QAbstractScrollArea& widget, const Step& step)
{
    QWidget& viewport = *widget.viewport();
    const QPoint at = pointOf(viewport, step.at);
    switch (step.kind) {
    case Step::Kind::Key:
        for (int i = 0; i < step.count; ++i)
            QTest::keyClick(&widget, step.key, step.modifiers);
        break;
    case Step::Kind::Click:
        QTest::mouseClick(&viewport, Qt::LeftButton, {}, at);
        break;
    case Step::Kind::ShiftClick:
        QTest::mouseClick(&viewport, Qt::LeftButton, Qt::ShiftModifier, at);
        break;
    case Step::Kind::DoubleClick:
    case Step::Kind::TripleClick:
        // What a desktop delivers: the second press comes with a double-click event, and a third
        // press soon after is a triple click.
        QTest::mouseClick(&viewport, Qt::LeftButton, {}, at);
        QTest::mousePress(&viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(&viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&viewport, Qt::LeftButton, {}, at);
        if (step.kind == Step::Kind::TripleClick)
            QTest::mouseClick(&viewport, Qt::LeftButton, {}, at);
        break;
    case Step::Kind::Drag: {
        const QPoint to = pointOf(viewport, step.to);
        QTest::mousePress(&viewport, Qt::LeftButton, {}, at);
        QTest::mouseMove(&viewport, (at + to) / 2);
        QTest::mouseMove(&viewport, to);
        QTest::mouseRelease(&viewport, Qt::LeftButton, {}, to);
        break;
    }
    case Step::Kind::Wheel: {
        QWheelEvent event(at, viewport.mapToGlobal(at), QPoint(), QPoint(0, -120 * step.count), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&viewport, &event);
        break;
    }
    case Step::Kind::ScrollBarClick:
        for (int i = 0; i < step.count; ++i)
            QTest::mouseClick(&barOf(widget), Qt::LeftButton, {}, partOf(barOf(widget), step.part).center());
        break;
    case Step::Kind::ThumbDrag: {
        QScrollBar& bar = barOf(widget);
        const QRect thumb = partOf(bar, QStyle::SC_ScrollBarSlider);
        const QRect groove = partOf(bar, QStyle::SC_ScrollBarGroove);
        const int travel = groove.height() - thumb.height();
        const QPoint to(thumb.center().x(),
            groove.top() + thumb.height() / 2 + static_cast<int>(step.fraction * travel + 0.5));
        QTest::mousePress(&bar, Qt::LeftButton, {}, thumb.center());
        QTest::mouseMove(&bar, to);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, to);
        break;
    }
    case Step::Kind::DragPastEdge: {
        // Well past the edge, where a Qt text editor scrolls a line every few milliseconds: held
        // without moving, the selection must reach the end of the text long before the wait ends.
        constexpr int beyond = 60;
        const bool down = step.edge == Qt::BottomEdge;
        const QPoint outside(at.x(), down ? viewport.height() + beyond : -beyond);
        QTest::mousePress(&viewport, Qt::LeftButton, {}, at);
        moveWithButton(viewport, outside);
        QScrollBar& bar = barOf(widget);
        // Whether it got there shows in what ends up selected.
        static_cast<void>(
            QTest::qWaitFor([&] { return bar.value() == (down ? bar.maximum() : bar.minimum()); }, 3000));
        // One more round for the selection to follow the last scroll.
        QTest::qWait(200);
        QTest::mouseRelease(&viewport, Qt::LeftButton, {}, outside);
        break;
    }
    }
}

// Shows a widget in a window of its own, active and with the keyboard focus.
void showFocused(QAbstractScrollArea& widget)
{
    QFont font = widget.font();
    font.setPixelSize(16);
    widget.setFont(font);
    widget.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget.resize(300, 200);
    widget.show();
    QApplication::setActiveWindow(&widget);
    if (!QTest::qWaitForWindowActive(&widget))
        qFatal("a window did not become active");
    widget.setFocus();
}

// A read-only QPlainTextEdit set up as the view is: wrapping at word boundaries or anywhere at
// the widget's width, a vertical scroll bar always, no horizontal one.
struct Oracle {
    explicit Oracle(const Rows& rows)
    {
        editor.setReadOnly(true);
        // The view has a caret that keys move and extend, as a read-only text view has; a
        // read-only QPlainTextEdit gets one only with keyboard selection.
        editor.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        editor.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        editor.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        editor.setPlainText(textOf(rows));
        showFocused(editor);
    }
    QString selectedText() const { return asInTheFile(editor.textCursor().selectedText()); }
    QPlainTextEdit editor;
};

struct Subject {
    explicit Subject(const Rows& rows)
    {
        view.setWordWrap(true);
        view.setJournal(bytesOf(rows));
        showFocused(view);
    }
    QString selectedText() { return view.selectedText(); }
    JournalView view;
};

void run(QAbstractScrollArea& widget, const Steps& steps)
{
    QApplication::setActiveWindow(&widget);
    widget.setFocus();
    for (const Step& step : steps)
        perform(widget, step);
}

// Long selections are cut short in a comparison's output: this tells where two of them part.
QString difference(const QString& view, const QString& oracle)
{
    qsizetype at = 0;
    while (at < view.size() && at < oracle.size() && view[at] == oracle[at])
        ++at;
    const auto shown = [](QString text) {
        return text.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    };
    const auto around = [&](const QString& text) {
        const qsizetype from = std::max<qsizetype>(0, at - 24);
        return QStringLiteral("%1 characters from \"%2\", parting at \"%3|%4\", to \"%5\"")
            .arg(QString::number(text.size()), shown(text.left(24)), shown(text.mid(from, at - from)),
                shown(text.mid(at, 24)), shown(text.right(24)));
    };
    return QStringLiteral("The selections part at character %1\n   view:           %2\n   QPlainTextEdit: %3")
        .arg(at)
        .arg(around(view), around(oracle));
}

// What Ctrl+C leaves on the clipboard; a sentinel shows that nothing was copied.
QString copied(QWidget& widget)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("(nothing copied)"));
    QTest::keyClick(&widget, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
}

// An entry of a context menu, with its shortcut and whether it can be chosen.
QString entryOf(const QAction& action)
{
    QString text = action.text();
    text.remove(QLatin1Char('&'));
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    QString shortcut = action.shortcut().toString(QKeySequence::NativeText);
    if (tab >= 0) {
        if (shortcut.isEmpty())
            shortcut = text.mid(tab + 1);
        text.truncate(tab);
    }
    return QStringLiteral("%1 [%2]%3")
        .arg(text, shortcut, action.isEnabled() ? QString() : QStringLiteral(" disabled"));
}

// The entries of the context menu the widget opens at a spot. The view's menu runs an event
// loop of its own (QMenu::exec) and QPlainTextEdit's does not (QMenu::popup): a timer reads
// whichever popup is open and closes it, in both cases.
QStringList contextMenuOf(QAbstractScrollArea& widget, Spot spot)
{
    QStringList entries;
    bool seen = false;
    QTimer reader;
    reader.setInterval(10);
    QObject::connect(&reader, &QTimer::timeout, &widget, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << entryOf(*action);
        seen = true;
        reader.stop();
        menu->close();
    });
    reader.start();
    const QPoint at = pointOf(*widget.viewport(), spot);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget.viewport()->mapToGlobal(at));
    QApplication::sendEvent(widget.viewport(), &event);
    if (!QTest::qWaitFor([&] { return seen; }, 2000))
        entries << QStringLiteral("(no menu)");
    return entries;
}

std::string stamped(int entry, std::string_view note)
{
    return "2012-6-" + std::to_string(1 + entry % 28) + "(friday)9:" + std::to_string(entry % 60) + "  "
        + std::string(note);
}

Rows cycled(int count, const std::vector<std::string_view>& notes)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(stamped(i, notes[static_cast<std::size_t>(i) % notes.size()]));
    return rows;
}

Rows repeated(int count, const std::vector<std::string_view>& notes)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.emplace_back(notes[static_cast<std::size_t>(i) % notes.size()]);
    return rows;
}

struct Journal {
    const char* name;
    Rows rows;
};

// Each is more than two screens long, so that paging, the wheel and the scroll bar have room.
std::vector<Journal> journals()
{
    return {
        // Short enough not to wrap even with no stamp in front.
        { "short lines",
            repeated(30,
                { "milk, eggs & bread.", "call Anna re: 3.5% off", "fix the door-bell (again)",
                    "read \"Dune\" ch. 4", "pay rent; ask about #12" }) },
        { "wrapped lines",
            cycled(14,
                { "a long entry that wraps to two screen lines, maybe a third one too",
                    "this one goes on: it has to say a lot about the day, the weather, the people "
                    "met on the way to work and what they said, so it takes four screen lines at least",
                    "short",
                    "word-wrapping_keeps_going_anywhere_when_a_single_word_is_wider_than_the_whole_"
                    "line_of_the_view_itself, then words again" }) },
        { "empty lines",
            { "", "first entry", "", "", "second entry, after two empty lines", "", "third", "", "", "",
                "fourth", "", "fifth", "", "", "sixth entry", "", "seventh", "", "", "eighth", "", "ninth",
                "", "", "tenth", "" } },
        { "broken UTF-8",
            cycled(26,
                { "caf\xC3 au lait", "euro \xE2\x82 sign", "\xFF\xFE stray bytes at the start",
                    "a cut emoji \xF0\x9F\x98 here and a half surrogate \xED\xA0\x80 there, in a line "
                    "long enough to wrap on screen",
                    "overlong \xC0\xAF slash", std::string_view("nul \0 byte", 10), "clean line" }) },
        { "CJK and emoji",
            cycled(24,
                { "日本語の文章です。句読点もあります。",
                    "空白のない長い行は画面の幅でどこででも折り返されます、空白のない長い行は画面の幅でどこで"
                    "でも"
                    "折り返されます",
                    "中文句子，还有标点符号。", "😀 smile 👍🏽 thumbs 👨‍👩‍👧 family",
                    "mixed 漢字 and ｆｕｌｌｗｉｄｔｈ text" }) },
        // The program's entries start with a stamp and so run left to right around the Hebrew or
        // Arabic; a line edited by hand may start with it and run right to left.
        { "right-to-left",
            repeated(24,
                { "2012-6-1(friday)9:0  שלום עולם, זו רשומה ביומן", "مرحبا بالعالم، هذه ملاحظة",
                    "2012-6-2(friday)9:1  note: שלום 123 world",
                    "שורה ארוכה בעברית שנמשכת ונמשכת על פני כמה שורות במסך, כדי שתגלוש לפחות פעמיים",
                    "2012-6-3(friday)9:2  عربي وEnglish معا", "שלום 123 world, בסוף" }) },
    };
}

struct Sequence {
    const char* name;
    Steps steps;
};

std::vector<Sequence> sequences()
{
    const Spot topLeft { 0, 30 };
    const auto then = [](Steps steps, const Steps& more) { return steps << more; };
    return {
        { "Right, Shift+Right", { key(Qt::Key_Right, 3), key(Qt::Key_Right, shift, 4) } },
        { "Left, Shift+Left",
            { key(Qt::Key_Down, 2), key(Qt::Key_End), key(Qt::Key_Left, 2), key(Qt::Key_Left, shift, 5) } },
        { "Down, Shift+Down", { key(Qt::Key_Right, 5), key(Qt::Key_Down), key(Qt::Key_Down, shift, 3) } },
        { "Up, Shift+Up",
            { key(Qt::Key_End, ctrl), key(Qt::Key_Left), key(Qt::Key_Up, 2), key(Qt::Key_Up, shift, 3) } },
        { "Shift+Down then Shift+Up",
            { key(Qt::Key_Right, 7), key(Qt::Key_Down, shift, 5), key(Qt::Key_Up, shift, 2) } },
        { "Shift+End", { key(Qt::Key_Down), key(Qt::Key_Right, 4), key(Qt::Key_End, shift) } },
        { "Shift+Home", { key(Qt::Key_Down), key(Qt::Key_Right, 4), key(Qt::Key_Home, shift) } },
        { "End, Shift+Down", { key(Qt::Key_End), key(Qt::Key_Down, shift, 2) } },
        { "Shift+Ctrl+End", { key(Qt::Key_Down, 2), key(Qt::Key_Right, 2), key(Qt::Key_End, ctrlShift) } },
        { "Ctrl+End, Shift+Ctrl+Home",
            { key(Qt::Key_End, ctrl), key(Qt::Key_Up, 3), key(Qt::Key_Home, ctrlShift) } },
        { "Ctrl+Home, Shift+Right",
            { key(Qt::Key_Down, 4), key(Qt::Key_Home, ctrl), key(Qt::Key_Right, shift, 3) } },
        { "PageDown, Shift+PageDown",
            { key(Qt::Key_PageDown), key(Qt::Key_Right, 2), key(Qt::Key_PageDown, shift) } },
        { "PageUp, Shift+PageUp",
            { key(Qt::Key_End, ctrl), key(Qt::Key_PageUp), key(Qt::Key_PageUp, shift) } },
        { "Shift+PageDown twice, Shift+PageUp",
            { key(Qt::Key_Right, 3), key(Qt::Key_PageDown, shift, 2), key(Qt::Key_PageUp, shift) } },
        { "Ctrl+Right, Shift+Ctrl+Right", { key(Qt::Key_Right, ctrl, 2), key(Qt::Key_Right, ctrlShift, 3) } },
        { "Ctrl+Left, Shift+Ctrl+Left",
            { key(Qt::Key_Down, 2), key(Qt::Key_End), key(Qt::Key_Left, ctrl),
                key(Qt::Key_Left, ctrlShift, 3) } },
        { "Shift+Ctrl+Right past a line break", { key(Qt::Key_End), key(Qt::Key_Right, ctrlShift, 2) } },
        { "Shift+Ctrl+Left past a line break",
            { key(Qt::Key_Down, 2), key(Qt::Key_Home), key(Qt::Key_Left, ctrlShift, 2) } },
        { "Shift moves combined",
            { key(Qt::Key_Down, shift), key(Qt::Key_Right, ctrlShift), key(Qt::Key_End, shift),
                key(Qt::Key_Left, shift) } },
        { "double-click", { doubleClick({ 1, 60 }) } },
        { "triple-click", { tripleClick({ 1, 60 }) } },
        { "click, Shift+click below", { click({ 0, 40 }), shiftClick({ 3, 120 }) } },
        { "click, Shift+click above", { click({ 4, 100 }), shiftClick({ 1, 20 }) } },
        { "drag down", { drag({ 0, 30 }, { 2, 150 }) } },
        { "drag up", { drag({ 3, 200 }, { 1, 10 }) } },
        { "Ctrl+A", { key(Qt::Key_A, ctrl) } },
        { "wheel down", then({ wheel(1, { 2, 50 }) }, selectUpTo({ 2, 50 })) },
        { "wheel down twice, up once",
            then({ wheel(2, { 2, 50 }), wheel(-1, { 2, 50 }) }, selectUpTo({ 2, 50 })) },
        { "scroll-bar arrow down twice",
            then({ scrollBarClick(QStyle::SC_ScrollBarAddLine, 2) }, selectUpTo(topLeft)) },
        { "scroll-bar trough", then({ scrollBarClick(QStyle::SC_ScrollBarAddPage) }, selectUpTo(topLeft)) },
        { "scroll-bar trough twice, back once",
            then({ scrollBarClick(QStyle::SC_ScrollBarAddPage, 2),
                     scrollBarClick(QStyle::SC_ScrollBarSubPage) },
                selectUpTo(topLeft)) },
        { "thumb dragged halfway", then({ thumbDrag(0.5) }, selectUpTo(topLeft)) },
        { "thumb dragged to the end", then({ thumbDrag(1) }, selectUpTo(topLeft)) },
        { "drag held past the bottom edge", { dragPastEdge({ 2, 60 }, Qt::BottomEdge) } },
        { "drag held past the top edge", { key(Qt::Key_End, ctrl), dragPastEdge({ 5, 60 }, Qt::TopEdge) } },
    };
}

// The rows where the view is known to differ from QPlainTextEdit, and why; every other row must
// match. A row listed here that starts to match fails the test, so the list stays true.
const char* knownDifference(const char* tag)
{
    static const std::pair<const char*, const char*> differences[] = {
        // By design: a bar counted in screen lines would mean laying out every row of the journal.
        { "wrapped lines: thumb dragged halfway", "the view's scroll bar counts rows, not screen lines" },
        { "empty lines: thumb dragged halfway", "the view's scroll bar counts rows, not screen lines" },
        { "broken UTF-8: thumb dragged halfway", "the view's scroll bar counts rows, not screen lines" },
        { "CJK and emoji: thumb dragged halfway", "the view's scroll bar counts rows, not screen lines" },
        { "right-to-left: thumb dragged halfway", "the view's scroll bar counts rows, not screen lines" },
        // Paging back to the start: QPlainTextEdit's cursor stops a few lines short of the first
        // line, the view's goes to it.
        { "short lines: Shift+PageDown twice, Shift+PageUp", "paging back to the start" },
        { "wrapped lines: Shift+PageDown twice, Shift+PageUp", "paging back to the start" },
        { "empty lines: Shift+PageDown twice, Shift+PageUp", "paging back to the start" },
        { "broken UTF-8: Shift+PageDown twice, Shift+PageUp", "paging back to the start" },
        { "CJK and emoji: Shift+PageDown twice, Shift+PageUp", "paging back to the start" },
        { "right-to-left: Shift+PageDown twice, Shift+PageUp", "paging back to the start" },
        { "empty lines: PageUp, Shift+PageUp", "paging back to the start" },
        { "right-to-left: PageUp, Shift+PageUp", "paging back to the start" },
        // Right-to-left runs: QPlainTextEdit moves visually inside them (Right moves back in
        // the text, and the column kept by Up and Down is a visual one); the view keeps Qt's
        // visual moves only for single characters.
        { "right-to-left: Ctrl+Left, Shift+Ctrl+Left", "word moves in right-to-left text are logical" },
        { "right-to-left: Shift+Ctrl+Left past a line break",
            "word moves in right-to-left text are logical" },
        { "right-to-left: Shift moves combined", "word moves in right-to-left text are logical" },
        { "right-to-left: Shift+End", "the column kept in right-to-left text" },
        { "right-to-left: Shift+Home", "the column kept in right-to-left text" },
    };
    const QLatin1String row(tag);
    for (const auto& [pattern, why] : differences)
        if (row == QLatin1String(pattern))
            return why;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(Steps)

class JournalViewDifferentialTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(installedFontFamilies().join(QLatin1String(", ")),
            projectFontFamilies().join(QLatin1String(", ")));
        // The cursor must start outside both windows, where no stray move can reach them.
        QCursor::setPos(-1000, -1000);
    }

    void theSameInputSelectsTheSameText_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<Steps>("steps");
        for (const Journal& journal : journals())
            for (const Sequence& sequence : sequences())
                QTest::addRow("%s: %s", journal.name, sequence.name) << journal.rows << sequence.steps;
    }

    void theSameInputSelectsTheSameText()
    {
        QFETCH(const Rows, rows);
        QFETCH(const Steps, steps);
        Oracle oracle(rows);
        Subject subject(rows);
        run(oracle.editor, steps);
        run(subject.view, steps);
        if (const char* why = knownDifference(QTest::currentDataTag()))
            QEXPECT_FAIL("", why, Abort);
        QVERIFY2(subject.selectedText() == oracle.selectedText(),
            qPrintable(difference(subject.selectedText(), oracle.selectedText())));
        QCOMPARE(copied(subject.view), asInTheFile(copied(oracle.editor)));
    }

    // The table above relies on a viewport point being the same character in both.
    void aClickLandsOnTheSameCharacter_data()
    {
        QTest::addColumn<Rows>("rows");
        for (const Journal& journal : journals())
            QTest::addRow("%s", journal.name) << journal.rows;
    }

    void aClickLandsOnTheSameCharacter()
    {
        QFETCH(const Rows, rows);
        Oracle oracle(rows);
        Subject subject(rows);
        QCOMPARE(subject.view.viewport()->geometry(), oracle.editor.viewport()->geometry());
        QCOMPARE(subject.view.fontMetrics().lineSpacing(), oracle.editor.fontMetrics().lineSpacing());
        QStringList differences;
        for (int line = 0; line < 9; ++line) {
            for (const int x : { 1, 30, 90, 150, 210, 260 }) {
                const Steps steps = selectUpTo({ line, x });
                run(oracle.editor, steps);
                run(subject.view, steps);
                if (subject.selectedText() != oracle.selectedText())
                    differences << QStringLiteral(
                        "line %1 x %2: view %3 characters before it, QPlainTextEdit %4")
                                       .arg(line)
                                       .arg(x)
                                       .arg(subject.selectedText().size())
                                       .arg(oracle.selectedText().size());
            }
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
    }

    void theContextMenuOffersTheSameEntries_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addRow("nothing selected") << Steps {};
        QTest::addRow("text selected") << Steps { key(Qt::Key_Right, shift, 3) };
    }

    void theContextMenuOffersTheSameEntries()
    {
        QFETCH(const Steps, steps);
        const Rows rows = journals().front().rows;
        Oracle oracle(rows);
        Subject subject(rows);
        run(oracle.editor, steps);
        run(subject.view, steps);
        const QStringList expected = contextMenuOf(oracle.editor, { 1, 40 });
        QCOMPARE(expected,
            QStringList({ QStringLiteral("Copy [Ctrl+C]")
                    + (steps.isEmpty() ? QStringLiteral(" disabled") : QString()),
                QStringLiteral("Select All [Ctrl+A]") }));
        // The view's menu has Qt's entries first, then the journal's own moves, which a text
        // editor has not: those differ by design.
        const QStringList journalMoves { QStringLiteral("Next entry [Alt+Down]"),
            QStringLiteral("Previous entry [Alt+Up]"), QStringLiteral("Next day [Alt+PgDown]"),
            QStringLiteral("Previous day [Alt+PgUp]"), QStringLiteral("Go to date\u2026 [Ctrl+G]") };
        QCOMPARE(contextMenuOf(subject.view, { 1, 40 }), expected + journalMoves);
    }
};

QTEST_MAIN(JournalViewDifferentialTest)
#include "JournalViewDifferentialTest.moc"
