#include "reader/find/FindBar.h"
#include "journal/read/JournalIndex.h"
#include "reader/JournalView.h"
#include "tests/support/ProjectFonts.h"
#include "toolkit/TMemo.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

using Position = JournalView::Position;
using Span = std::pair<Position, Position>;

// "milk" in three spellings on rows 1, 2 and 4.
const std::string shopping = "2012-6-15(friday)9:5  bread\r\n"
                             "2012-6-15(friday)9:5  Buy MILK and eggs\r\n"
                             "2012-6-15(friday)9:6  milk again, Milk\r\n"
                             "2012-6-15(friday)9:7  nothing\r\n"
                             "2012-6-15(friday)9:8  last milk\r\n";

std::string numberedLines(int count, int special)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + (i == special ? " needle" : "") + "\r\n";
    return text;
}

// A memo of the window's size showing a journal, with the keyboard in the view.
struct Viewing {
    explicit Viewing(std::string journal)
    {
        memo.resize(332, 207);
        memo.setScrollBars(TMemo::ScrollStyle::Vertical);
        memo.setFontHeight(-16);
        memo.show();
        QApplication::setActiveWindow(&memo);
        if (!QTest::qWaitForWindowActive(&memo))
            qFatal("the memo did not become active");
        memo.setJournalText(std::move(journal));
        view()->setFocus();
    }
    JournalView* view() const { return memo.journalView(); }
    FindBar* bar() const { return memo.findBar(); }
    void key(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(to, static_cast<Qt::Key>(key), modifiers);
        settle();
    }
    // Ctrl+F, where the keyboard is.
    void openBar() { key(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier); }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, bar()->field(), Qt::Key_unknown, QString(c), Qt::NoModifier);
            settle();
        }
    }
    // Waits for the bar's search to end and the view to paint.
    void settle()
    {
        if (bar())
            QVERIFY(QTest::qWaitFor([this] { return bar()->isIdle(); }, 5000));
        QCoreApplication::processEvents();
        view()->viewport()->repaint();
    }
    QString result() const { return bar()->resultText(); }
    QString selected() const { return view()->selectedText(); }
    TMemo memo;
};

} // namespace

class FindBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(installedFontFamilies().join(QLatin1String(", ")),
            projectFontFamilies().join(QLatin1String(", ")));
    }

    void ctrlFOpensTheBarOnlyWhileViewing()
    {
        TMemo memo;
        memo.resize(332, 207);
        memo.show();
        QApplication::setActiveWindow(&memo);
        QVERIFY(QTest::qWaitForWindowActive(&memo));
        memo.editor()->setFocus();
        QTest::keyClicks(memo.editor(), QStringLiteral("note"));
        QTest::keyClick(memo.editor(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(memo.editor(), Qt::Key_F3);
        QCOMPARE(memo.findBar(), nullptr);
        QCOMPARE(QApplication::focusWidget(), memo.editor());
        QCOMPARE(memo.text(), QStringLiteral("note"));

        memo.setJournalText(shopping);
        QCOMPARE(QApplication::focusWidget(), memo.journalView());
        const QRect viewGeometry = memo.journalView()->geometry();
        QTest::keyClick(memo.journalView(), Qt::Key_F, Qt::ControlModifier);
        FindBar* bar = memo.findBar();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar->field());
        QCOMPARE(bar->field()->accessibleName(), QStringLiteral("Find in journal"));
        QCOMPARE(bar->matchCaseBox()->text(), QStringLiteral("Match &case"));
        // Over the bottom of the text, inside the frame and left of the scroll bar; the view
        // keeps its place and size.
        QCOMPARE(memo.journalView()->geometry(), viewGeometry);
        const QWidget* viewport = memo.journalView()->viewport();
        const QRect text(viewport->mapTo(&memo, QPoint(0, 0)), viewport->size());
        QCOMPARE(bar->geometry(),
            QRect(text.left(), text.bottom() + 1 - bar->height(), text.width(), bar->height()));
        QCOMPARE(bar->parentWidget(), &memo);

        // The view's font is not the bar's.
        const QFont barFont = bar->font();
        memo.setFontSize(30);
        QCOMPARE(bar->font(), barFont);
        QCOMPARE(bar->field()->font(), QApplication::font());

        memo.clear();
        QCOMPARE(memo.findBar(), nullptr);
        memo.editor()->setFocus();
        QTest::keyClick(memo.editor(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(memo.findBar(), nullptr);
    }

    void typingSelectsTheFirstMatchFromTheCursorWhateverItsCase()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("mi"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 26 }));
        QCOMPARE(v.view()->cursorPosition(), (Position { 1, 28 }));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        // A longer query keeps the match while it still fits.
        v.type(QStringLiteral("lk"));
        QCOMPARE(v.selected(), QStringLiteral("MILK"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 1, 26 }));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        QVERIFY(!v.bar()->isWarning());
        // The keyboard stays in the field.
        QCOMPARE(QApplication::focusWidget(), v.bar()->field());
    }

    void typingStartsFromTheCursor()
    {
        Viewing v(shopping);
        v.view()->select({ 3, 0 }, { 3, 0 });
        v.openBar();
        v.type(QStringLiteral("milk"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 4, 27 }));
        QCOMPARE(v.result(), QStringLiteral("4 of 4"));
    }

    void enterF3AndShiftF3MoveAndTheBarSaysWhenTheSearchWrapped()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("milk"));
        QLineEdit* field = v.bar()->field();
        const auto expect = [&](Position anchor, const char* text, const char* result) {
            QCOMPARE(v.view()->anchorPosition(), anchor);
            QCOMPARE(v.selected(), QString::fromUtf8(text));
            QCOMPARE(v.result(), QString::fromUtf8(result));
        };
        expect({ 1, 26 }, "MILK", "1 of 4");
        v.key(field, Qt::Key_Return);
        expect({ 2, 22 }, "milk", "2 of 4");
        v.key(field, Qt::Key_F3);
        expect({ 2, 34 }, "Milk", "3 of 4");
        v.key(field, Qt::Key_Enter, Qt::KeypadModifier);
        expect({ 4, 27 }, "milk", "4 of 4");
        v.key(field, Qt::Key_F3);
        expect({ 1, 26 }, "MILK", "Wrapped, 1 of 4");
        v.key(field, Qt::Key_F3, Qt::ShiftModifier);
        expect({ 4, 27 }, "milk", "Wrapped, 4 of 4");
        v.key(field, Qt::Key_Return, Qt::ShiftModifier);
        expect({ 2, 34 }, "Milk", "3 of 4");
        // F3 in the view goes on from the match too.
        v.key(field, Qt::Key_Escape);
        v.key(v.view(), Qt::Key_F3);
        expect({ 4, 27 }, "milk", "4 of 4");
        QVERIFY(v.bar()->isVisible());
    }

    void noMatchesTurnsTheFieldToAWarning()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("milkshake"));
        QCOMPARE(v.result(), QStringLiteral("No matches"));
        QVERIFY(v.bar()->isWarning());
        QCOMPARE(v.bar()->field()->accessibleDescription(), QStringLiteral("No matches"));
        QCOMPARE(v.view()->highlightedMatches(), std::vector<Span>());
        for (int i = 0; i < 5; ++i)
            v.key(v.bar()->field(), Qt::Key_Backspace);
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        QVERIFY(!v.bar()->isWarning());
        for (int i = 0; i < 4; ++i)
            v.key(v.bar()->field(), Qt::Key_Backspace);
        QCOMPARE(v.result(), QString());
        QVERIFY(!v.bar()->isWarning());
        QCOMPARE(v.view()->highlightedMatches(), std::vector<Span>());
    }

    void everyMatchOnScreenIsHighlighted()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("milk"));
        const std::vector<Span> all { { { 1, 26 }, { 1, 30 } }, { { 2, 22 }, { 2, 26 } },
            { { 2, 34 }, { 2, 38 } }, { { 4, 27 }, { 4, 31 } } };
        QCOMPARE(v.view()->highlightedMatches(), all);
        // Escape takes the highlights away; the bar brings them back.
        v.key(v.bar()->field(), Qt::Key_Escape);
        QCOMPARE(v.view()->highlightedMatches(), std::vector<Span>());
        v.openBar();
        QCOMPARE(v.view()->highlightedMatches(), all);
    }

    void escapeGivesTheViewTheKeyboardWithTheMatchSelected()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("milk"));
        v.key(v.bar()->field(), Qt::Key_Escape);
        QVERIFY(!v.bar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), v.view());
        QCOMPARE(v.selected(), QStringLiteral("MILK"));
        v.key(v.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("MILK"));
        v.key(v.view(), Qt::Key_Right, Qt::ShiftModifier);
        v.key(v.view(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(v.selected(), QStringLiteral("MILK a"));
        // Escape in the view closes a bar left open there.
        v.openBar();
        v.view()->setFocus();
        QVERIFY(v.bar()->isVisible());
        v.key(v.view(), Qt::Key_Escape);
        QVERIFY(!v.bar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), v.view());
        QCOMPARE(v.selected(), QStringLiteral("MILK a"));
    }

    void theBarKeepsTheLastSearchOfTheRunSelected()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("eggs"));
        v.bar()->matchCaseBox()->setChecked(true);
        v.key(v.bar()->field(), Qt::Key_Escape);
        v.openBar();
        QCOMPARE(v.bar()->field()->selectedText(), QStringLiteral("eggs"));
        v.memo.clear();
        QCOMPARE(v.memo.findBar(), nullptr);
        v.memo.setJournalText(shopping);
        v.view()->setFocus();
        v.openBar();
        QCOMPARE(v.bar()->field()->text(), QStringLiteral("eggs"));
        QCOMPARE(v.bar()->field()->selectedText(), QStringLiteral("eggs"));
        QVERIFY(v.bar()->matchCase());
        QCOMPARE(QApplication::focusWidget(), v.bar()->field());
        // Typing replaces the selected query.
        v.type(QStringLiteral("bread"));
        QCOMPARE(v.selected(), QStringLiteral("bread"));
    }

    void matchCaseFindsOnlyTheSpellingTyped()
    {
        Viewing v(shopping);
        v.openBar();
        v.type(QStringLiteral("Milk"));
        QCOMPARE(v.result(), QStringLiteral("1 of 4"));
        v.key(v.bar()->field(), Qt::Key_C, Qt::AltModifier);
        // A mnemonic clicks its button a moment later, as the button shows being pressed.
        QTRY_VERIFY(v.bar()->matchCase());
        v.settle();
        QCOMPARE(QApplication::focusWidget(), v.bar()->field());
        QCOMPARE(v.selected(), QStringLiteral("Milk"));
        QCOMPARE(v.view()->anchorPosition(), (Position { 2, 34 }));
        QCOMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.view()->highlightedMatches(), (std::vector<Span> { { { 2, 34 }, { 2, 38 } } }));
        v.bar()->matchCaseBox()->setChecked(false);
        v.settle();
        QCOMPARE(v.result(), QStringLiteral("3 of 4"));
    }

    void caseIsIgnoredInEveryScript()
    {
        Viewing v(QStringLiteral("Caf\u00c9 \u03a9mega\r\n").toStdString());
        v.openBar();
        v.type(QStringLiteral("\u00e9 \u03c9"));
        QCOMPARE(v.selected(), QStringLiteral("\u00c9 \u03a9"));
    }

    void aMatchOffScreenShowsWithLinesAboveIt()
    {
        Viewing v(numberedLines(200, 150));
        v.openBar();
        v.type(QStringLiteral("needle"));
        QCOMPARE(v.view()->anchorPosition().row, 150U);
        QCOMPARE(v.view()->topRow(), 147U);
        // A match already on screen does not scroll.
        v.view()->select({ 150, 0 }, { 150, 0 });
        v.key(v.bar()->field(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(v.view()->topRow(), 147U);
    }

    void aMatchOnTheLastLineIsNotUnderTheBar()
    {
        Viewing v(numberedLines(200, 199));
        v.openBar();
        v.type(QStringLiteral("needle"));
        QCOMPARE(v.view()->anchorPosition().row, 199U);
        const QRect cursor = v.view()->cursorRect();
        const QRect bar(v.view()->viewport()->mapFrom(&v.memo, v.bar()->pos()), v.bar()->size());
        QVERIFY2(cursor.bottom() < bar.top(),
            qPrintable(QStringLiteral("cursor %1, bar from %2").arg(cursor.bottom()).arg(bar.top())));
    }

    void aSearchWhileTheJournalLoadsGoesOnOverTheWholeOnceLoaded()
    {
        Viewing v("first\r\n");
        std::string journal;
        while (journal.size() < 4 * journal::JournalIndex::sliceBytes)
            journal += "2012-6-15(friday)9:5  a note of no interest\r\n";
        journal += "2012-6-15(friday)9:6  the needle\r\n";
        v.memo.showJournal(std::make_unique<journal::MemoryBytes>(journal));
        v.view()->setFocus();
        // No events until the query is typed: the rest of the journal is still to come.
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        // Typed before the rest arrives: what has arrived is searched at once.
        QTest::keyClicks(v.bar()->field(), QStringLiteral("needle"));
        QVERIFY(v.view()->isLoading());
        QTRY_VERIFY(!v.view()->isLoading());
        QTRY_COMPARE(v.result(), QStringLiteral("1 of 1"));
        QCOMPARE(v.selected(), QStringLiteral("needle"));
        // A frequent word counted while loading is counted again over the whole.
        v.view()->select({}, {});
        v.bar()->setQuery(QString());
        v.memo.showJournal(std::make_unique<journal::MemoryBytes>(journal));
        v.view()->setFocus();
        // No events until the query is typed: the rest of the journal is still to come.
        QTest::keyClick(v.view(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(v.bar()->field(), QStringLiteral("note"));
        QVERIFY(v.view()->isLoading());
        QTRY_VERIFY(!v.view()->isLoading());
        const std::size_t notes
            = journal.size() / std::string("2012-6-15(friday)9:5  a note of no interest\r\n").size();
        QTRY_COMPARE(v.result(), QStringLiteral("1 of %1").arg(notes));
    }

    void aMatchAcrossTheRowsOfALongLineIsSelectedWhole()
    {
        const std::string longLine(journal::JournalRows::maxRowBytes - 2, 'x');
        Viewing v("first\r\n" + longLine + "abcdef\r\n");
        v.openBar();
        v.type(QStringLiteral("abcdef"));
        QCOMPARE(v.selected(), QStringLiteral("abcdef"));
        QCOMPARE(v.view()->anchorPosition().row, 1U);
        QCOMPARE(v.view()->cursorPosition().row, 2U);
    }
};

QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
