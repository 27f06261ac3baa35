/*
 * Drives a view on screen with keys, wheel, mouse and scroll bar, and checks where the cursor, the
 * selection and the first visible line end up. Each test makes its own ShownView, whose size and
 * font decide how many lines fit and where text wraps. Mouse events in the text go to the viewport
 * and keys to the view, which must be active and focused first. Places to click are reckoned in
 * line heights, and counts that depend on how much text fits are checked within loose bounds.
 */
#include "reader/JournalView.h"
#include "journal/read/JournalRows.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QtTest>

namespace {

// The text ends in a break, so count lines make count + 1 rows, the last one empty: 100 lines end
// at row 100.
std::string numberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "2012-6-15(friday)9:5  line " + std::to_string(i) + "\r\n";
    return text;
}

QString shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A view of 300 x 200 pixels with a known font, shown and focused.
struct ShownView {
    // The focus is set once the window is active, because the key presses of the tests need both.
    // If the window does not become active, qFatal ends the whole run instead of letting the tests
    // fail one after another.
    explicit ShownView(std::string text)
    {
        QFont font = view.font();
        font.setPixelSize(16);
        view.setFont(font);
        view.resize(300, 200);
        view.setJournal(std::move(text));
        view.show();
        QApplication::setActiveWindow(&view);
        if (!QTest::qWaitForWindowActive(&view))
            qFatal("the view did not become active");
        view.setFocus();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, key, modifiers);
    }
    JournalView view;
};

using Position = JournalView::Position;

} // namespace

// QtTest calls each private slot as a test of its own; a failed QCOMPARE or QVERIFY leaves just
// that slot.
class JournalViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysMoveTheCursorAndScrollToKeepItOnScreen()
    {
        ShownView v(numberedLines(100));
        QCOMPARE(v.view.cursorPosition(), Position {});
        v.key(Qt::Key_Down);
        QCOMPARE(v.view.cursorPosition().row, 1U);
        v.key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v.view.cursorPosition(), (Position { 100, 0 })); // the empty row after the last break
        QVERIFY(v.view.topRow() > 80);
        // The cursor's line is wholly on screen, at the bottom.
        const QRect cursor = v.view.cursorRect();
        QVERIFY(cursor.isValid());
        QVERIFY(cursor.bottom() < v.view.viewport()->height());
        // Less than one line is left below the cursor, so the view scrolled no further than it had
        // to.
        QVERIFY(cursor.bottom() + v.view.fontMetrics().lineSpacing() >= v.view.viewport()->height());
        v.key(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(v.view.cursorPosition(), Position {});
        QCOMPARE(v.view.topRow(), 0U);
        v.key(Qt::Key_PageDown);
        QVERIFY(v.view.topRow() > 5);
        QVERIFY(v.view.cursorPosition().row > 5);
        v.key(Qt::Key_Right, Qt::ShiftModifier);
        v.key(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(v.view.selectedText().size(), 2);
    }

    // An angle of -120 is one notch down on a usual wheel and moves by the number of lines set in
    // the system. The first rows take one line each, so here lines and rows count alike. The
    // hundred notches that follow would run past the end if the top were not held at the last
    // screenful.
    void theWheelScrollsByLinesAndStopsAtTheLastScreenful()
    {
        ShownView v(numberedLines(100));
        const int perNotch = QGuiApplication::styleHints()->wheelScrollLines();
        QWheelEvent down(QPointF(50, 50), v.view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v.view.viewport(), &down);
        QCOMPARE(v.view.topRow(), static_cast<std::size_t>(perNotch));
        for (int i = 0; i < 100; ++i)
            QApplication::sendEvent(v.view.viewport(), &down);
        const std::size_t lastTop = v.view.topRow();
        QVERIFY(lastTop < 100 && lastTop > 85);
        // The last row is on screen: nothing below it stays hidden.
        QCOMPARE(v.view.verticalScrollBar()->value(), v.view.verticalScrollBar()->maximum());
    }

    // The bar's value is a row, not a pixel or a line on screen, and its maximum is the top row of
    // the last screenful, hence somewhat less than 1000. Setting a value brings the start of that
    // row to the top, so topLine is 0.
    void theScrollBarCountsRows()
    {
        ShownView v(numberedLines(1000));
        QScrollBar* bar = v.view.verticalScrollBar();
        QVERIFY(bar->maximum() > 980 && bar->maximum() < 1000);
        bar->setValue(500);
        QCOMPARE(v.view.topRow(), 500U);
        QCOMPARE(v.view.topLine(), 0);
        bar->setValue(bar->maximum());
        QCOMPARE(v.view.topRow(), static_cast<std::size_t>(bar->maximum()));
    }

    // One Down from the row's start lands at the start of its second line on screen, so the offset
    // tells where the first line was broken. At twice the font size fewer letters fit and the
    // break comes earlier. Ctrl+Home goes back to the same start before each measurement. Without
    // wrapping the row is a single line and Down leads to row 1.
    void longLinesWrapAtTheViewsWidthAndFollowTheFont()
    {
        const std::string words = "the quick brown fox jumps over the lazy dog and keeps running far away";
        ShownView v(words + "\r\nshort");
        // Going down from the first row stays in it while it has lines on screen left.
        v.key(Qt::Key_Down);
        QCOMPARE(v.view.cursorPosition().row, 0U);
        QVERIFY(v.view.cursorPosition().offset > 0);
        const int wrappedAt = v.view.cursorPosition().offset;
        QFont larger = v.view.font();
        larger.setPixelSize(32);
        v.view.setFont(larger);
        v.key(Qt::Key_Home, Qt::ControlModifier);
        v.key(Qt::Key_Down);
        QVERIFY(v.view.cursorPosition().offset < wrappedAt);
        v.view.setWordWrap(false);
        v.key(Qt::Key_Home, Qt::ControlModifier);
        v.key(Qt::Key_Down);
        QCOMPARE(v.view.cursorPosition(), (Position { 1, 0 }));
    }

    // Each y aims at the middle of a line: half a line height down for the first, two and a half
    // for the third. The drag ends to the right of "third", which selects up to its end.
    void aMouseDragSelectsAndCopiesWithTheLineBreaksAsTheyStand()
    {
        ShownView v("first\nsecond\r\nthird");
        const int line = v.view.fontMetrics().lineSpacing();
        QTest::mousePress(v.view.viewport(), Qt::LeftButton, {}, QPoint(5, 4 + line / 2));
        // No button causes a move, but the left one has to be given as held, or the event would be
        // plain hovering and not a drag.
        QMouseEvent drag(QEvent::MouseMove, QPointF(250, 4 + line * 2.5),
            v.view.viewport()->mapToGlobal(QPointF(250, 4 + line * 2.5)), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(v.view.viewport(), &drag);
        QTest::mouseRelease(v.view.viewport(), Qt::LeftButton, {}, QPoint(250, 4 + line * 5 / 2));
        QCOMPARE(v.view.selectedText(), QStringLiteral("first\nsecond\r\nthird"));
        v.key(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first\nsecond\r\nthird"));
    }

    // The line grows past three full rows. Its two-byte "é" keeps coming back at shifting places,
    // so a character torn at a cut, or a break added there, would show in the comparison.
    void aLineLongerThanARowCopiesBackWhole()
    {
        std::string line;
        for (int i = 0; line.size() < 3 * journal::JournalRows::maxRowBytes; ++i)
            line += "word" + std::to_string(i) + " \xC3\xA9 ";
        ShownView v(line + "\r\nnext");
        v.view.selectAll();
        QCOMPARE(v.view.selectedText(), shown(line + "\r\nnext"));
        v.key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v.view.cursorPosition().row, v.view.rowCount() - 1);
    }

    void aClickInTheTroughPagesByOneScreenOfLines()
    {
        // Each entry wraps into several lines on screen: a page must not skip any of them.
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += "aaaaaaaaaaaaaaa bbbbbbbbbbbbbbb ccccccccccccccc dddddddddddddd eeeeeeeeeeeeeee ff\r\n";
        ShownView v(text);
        // Counts the presses of Down needed to leave row 0, which is the number of lines the row
        // wraps into. The 60 entries have the same text, so a position in lines is topRow *
        // linesPerRow + topLine.
        int linesPerRow = 0;
        for (; v.view.cursorPosition().row == 0; ++linesPerRow)
            v.key(Qt::Key_Down);
        QVERIFY(linesPerRow >= 2);
        // The division drops the remainder, so a line cut off at the bottom does not count towards
        // the page.
        const int page
            = static_cast<int>((v.view.viewport()->height() - 8) / v.view.fontMetrics().lineSpacing());
        QScrollBar* bar = v.view.verticalScrollBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
        QCOMPARE(static_cast<int>(v.view.topRow()) * linesPerRow + v.view.topLine(), page);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
        QCOMPARE(static_cast<int>(v.view.topRow()) * linesPerRow + v.view.topLine(), 2 * page);
        // After two pages the slider has left the top of the bar, so a click there is above it and
        // goes one page back.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 20));
        QCOMPARE(static_cast<int>(v.view.topRow()) * linesPerRow + v.view.topLine(), page);
    }

    // In "buy milk, now" the stops are 4, 8, 10 and 13: the comma is a word of its own and takes
    // the space after it along. The step without Shift drops the selection. The last step goes
    // from {1, 0} back to {0, 13} and so selects the bare break.
    void controlArrowsMoveAndSelectByWords()
    {
        ShownView v("buy milk, now\r\nnext");
        v.key(Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(v.view.cursorPosition(), (Position { 0, 4 }));
        v.key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v.view.selectedText(), QStringLiteral("milk"));
        v.key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v.view.selectedText(), QStringLiteral("milk, "));
        v.key(Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(v.view.cursorPosition(), (Position { 0, 13 }));
        v.key(Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(v.view.cursorPosition(), (Position { 1, 0 }));
        v.key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v.view.selectedText(), QStringLiteral("\r\n"));
    }

    // A press counts as the third click if it follows a double-click at the same spot soon enough.
    // The point is halfway down the second line, and its x falls in the word "second".
    void aTripleClickSelectsTheLineWithItsBreak()
    {
        ShownView v("first\nsecond line\r\nthird");
        const QPoint onSecond(30, 4 + v.view.fontMetrics().lineSpacing() * 3 / 2);
        QTest::mouseDClick(v.view.viewport(), Qt::LeftButton, {}, onSecond);
        QCOMPARE(v.view.selectedText(), QStringLiteral("second"));
        QTest::mousePress(v.view.viewport(), Qt::LeftButton, {}, onSecond);
        QTest::mouseRelease(v.view.viewport(), Qt::LeftButton, {}, onSecond);
        QCOMPARE(v.view.selectedText(), QStringLiteral("second line\r\n"));
        // Long after, a press is a press again.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, onSecond);
        QCOMPARE(v.view.selectedText(), QString());
    }

    // Each call opens a new view, so both distances start from the top, with 2000 lines to go.
    void aDragHeldPastTheEdgeKeepsScrollingFasterTheFartherAway()
    {
        const auto linesScrolledWhileHeld = [](int pixelsBelow) {
            ShownView v(numberedLines(2000));
            QWidget* viewport = v.view.viewport();
            QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(10, 10));
            const QPointF below(10, viewport->height() + pixelsBelow);
            QMouseEvent drag(QEvent::MouseMove, below, viewport->mapToGlobal(below), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &drag);
            // Scrolling caused by the move itself is left out. What counts is the scrolling after
            // it, without further mouse events, while qWait keeps the event loop running.
            const std::size_t afterMove = v.view.topRow();
            // The mouse stays where it is; only the button is held.
            QTest::qWait(700);
            const std::size_t scrolled = v.view.topRow() - afterMove;
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, below.toPoint());
            // The selection follows, from the press to below the last line shown.
            const bool followed = v.view.anchorPosition() == Position { 0, 1 }
                && v.view.cursorPosition().row > v.view.topRow() + 5;
            // Handed back rather than checked here: a failed QVERIFY returns without a value,
            // which a lambda that returns a pair does not allow.
            return std::pair { scrolled, followed };
        };
        const auto [near, nearFollowed] = linesScrolledWhileHeld(5);
        const auto [far, farFollowed] = linesScrolledWhileHeld(60);
        QVERIFY(nearFollowed);
        QVERIFY(farFollowed);
        QVERIFY2(near >= 3, qPrintable(QString::number(near)));
        QVERIFY2(far > 3 * near, qPrintable(QStringLiteral("%1 near, %2 far").arg(near).arg(far)));
    }

    // With no text there is nowhere to go, so the keys leave the cursor at {0, 0} and selecting
    // everything selects nothing.
    void anEmptyJournalIsAnEmptyView()
    {
        ShownView v("");
        v.key(Qt::Key_End, Qt::ControlModifier);
        v.key(Qt::Key_Down);
        v.view.selectAll();
        QCOMPARE(v.view.selectedText(), QString());
        QCOMPARE(v.view.cursorPosition(), Position {});
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included at the end;
// without it the program would not link.
QTEST_MAIN(JournalViewTest)
#include "JournalViewTest.moc"
