/*
 * Checks what a screen reader learns about the journal view: role and state, text by offset,
 * caret, selection, places on screen, and the notices sent when these change. ShownView shows a
 * view in an active window and keeps the accessible interface Qt finds for it; tests press keys on
 * the view or call the interface, then compare the two sides. Notices land in one shared list,
 * emptied before each test and again where a test counts them. initTestCase has to succeed first,
 * since it switches accessibility on and installs the view's interface. Some answers are compared
 * with those of a read-only QPlainTextEdit.
 */
#include "reader/JournalViewAccessible.h"
#include "journal/read/ByteSource.h"
#include "reader/JournalView.h"
#include "tests/ui/WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Entries with a CR LF, a lone LF, an empty line and no break at the end; one line has two
// sentences.
const std::string smallJournal = "Buy milk. Then tea!\r\nsecond\n\r\nend";
// The same journal as the interface gives it: a break is one "\n" whether the bytes were CR LF or
// LF, so offsets here are not byte offsets. The rows start at 0, 20, 27 and 28, and the whole is
// 31 characters.
const QString smallText = QStringLiteral("Buy milk. Then tea!\nsecond\n\nend");

std::string numberedLines(int count)
{
    // Breaks stand between the lines and not after the last, so the last row is line count - 1 and
    // there is no empty row behind it. The window test counts on this when it goes to the end.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "\r\n" : "") + std::string("2012-6-15(friday)9:5  line ") + std::to_string(i);
    return text;
}

// What a screen reader is told, as it is told it.
struct Notice {
    QAccessible::Event type;
    // The caret's offset, the start of the selection, or the offset where text was inserted or
    // replaced, depending on the type.
    int first;
    // The end of the selection or the length of the new text; 0 for a caret move, which has no
    // second number.
    int second;
    // Lets QCOMPARE compare single notices and whole lists of them, order included.
    friend bool operator==(const Notice&, const Notice&) = default;
};

// Global because the update handler is a plain function pointer that can carry no object of the
// test along.
std::vector<Notice> notices;

// The event's type tells which class it is, and that makes the static casts valid. Other events,
// such as a change of focus, are dropped, so the tests can count notices exactly.
void recordNotice(QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
        notices.push_back(
            { event->type(), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), 0 });
        break;
    case QAccessible::TextSelectionChanged: {
        const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        notices.push_back({ event->type(), selection->selectionStart(), selection->selectionEnd() });
        break;
    }
    case QAccessible::TextInserted: {
        const auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
        notices.push_back(
            { event->type(), insert->changePosition(), static_cast<int>(insert->textInserted().size()) });
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        notices.push_back(
            { event->type(), update->changePosition(), static_cast<int>(update->textInserted().size()) });
        break;
    }
    default:
        break;
    }
}

// A view of 400 x 200 pixels with a known font, shown and focused, as a screen reader sees it.
struct ShownView {
    explicit ShownView(std::string journal)
    {
        QFont font = view.font();
        font.setPixelSize(16);
        view.setFont(font);
        view.resize(400, 200);
        view.setJournal(std::move(journal));
        view.show();
        QApplication::setActiveWindow(&view);
        // Fatal rather than a QVERIFY, which would only return from this constructor and let the
        // test go on without the interfaces set below.
        if (!QTest::qWaitForWindowActive(&view))
            qFatal("the view did not become active");
        view.setFocus();
        // Qt keeps the interface and drops it together with the view, so the three pointers are
        // not owned here and must not be deleted.
        accessible = QAccessible::queryAccessibleInterface(&view);
        text = accessible->textInterface();
        // Null if Qt answered with some other interface for the view. The cast gives access to the
        // window of rows, which the general interfaces do not show.
        window = dynamic_cast<JournalViewAccessible*>(accessible);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, key, modifiers);
    }
    QString all() const { return text->text(0, text->characterCount()); }
    // What a reader would speak after the caret has moved: the line on screen that holds the
    // caret, without its break.
    QString lineAtCaret() const
    {
        int start = 0;
        int end = 0;
        return text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end);
    }
    JournalView view;
    QAccessibleInterface* accessible = nullptr;
    QAccessibleTextInterface* text = nullptr;
    JournalViewAccessible* window = nullptr;
};

// Every object a screen reader can reach from an interface by going down.
void collect(QAccessibleInterface* from, std::set<QObject*>& into)
{
    // The walk goes depth first, and a set keeps an object reached twice from being counted twice.
    // An interface without a QObject adds a null pointer, which does no harm to the lookups made
    // here.
    into.insert(from->object());
    for (int i = 0; i < from->childCount(); ++i)
        if (QAccessibleInterface* child = from->child(i))
            collect(child, into);
}

} // namespace

class JournalViewAccessibleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Qt sends nothing until a screen reader is there. The offscreen platform has no bridge
        // for one to switch on, so its switch is thrown here, and the handler stands in for
        // the bus.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        QVERIFY(QAccessible::isActive());
        QAccessible::installUpdateHandler(&recordNotice);
        // What the memo does for the view it shows.
        JournalViewAccessible::install();
    }
    void init() { notices.clear(); }
    // The handler is reset so that events sent while the program shuts down no longer reach a list
    // that may be gone.
    void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

    void showsItselfAsAReadOnlyPlainTextEditDoes()
    {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        ShownView v(smallJournal);
        QAccessibleInterface* oracle = QAccessible::queryAccessibleInterface(&edit);
        QCOMPARE(v.accessible->role(), oracle->role());
        QCOMPARE(v.accessible->role(), QAccessible::EditableText);
        const QAccessible::State ours = v.accessible->state();
        const QAccessible::State theirs = oracle->state();
        QCOMPARE(ours.readOnly, theirs.readOnly);
        QCOMPARE(ours.editable, theirs.editable);
        QCOMPARE(ours.multiLine, theirs.multiLine);
        QCOMPARE(ours.selectableText, theirs.selectableText);
        QCOMPARE(ours.focusable, theirs.focusable);
        // Agreement with the editor is not enough on its own, so the states that matter most are
        // also fixed by value.
        QVERIFY(ours.readOnly && ours.multiLine && !ours.editable);
        QVERIFY(v.text);
        QVERIFY(v.window);
        // No interface for editing is offered, so a reader has no way to ask for a change of the
        // text.
        QVERIFY(!v.accessible->editableTextInterface());
    }

    void theWholeSmallJournalIsTheText()
    {
        ShownView v(smallJournal);
        QCOMPARE(v.text->characterCount(), smallText.size());
        QCOMPARE(v.all(), smallText);
        QCOMPARE(v.text->text(4, 8), QStringLiteral("milk"));
        // An end of -1 stands for the end of the text.
        QCOMPARE(v.text->text(0, -1), smallText);
        // Broken UTF-8 and a byte 0 as the view shows them, wide characters in UTF-16 units.
        ShownView odd(std::string("a\xff"
                                  "b\r\n\xe6\x97\xa5\xf0\x9f\x98\x80")
            + std::string(1, '\0'));
        // The invalid byte is shown as U+FFFD and the zero byte as U+2400. The emoji takes two
        // UTF-16 units, so the text is 8 units long although it shows 7 characters.
        QCOMPARE(odd.all(), QStringLiteral(u"a\uFFFDb\n\u65E5\U0001F600\u2400"));
        // The view's own text keeps CR LF, so the breaks are made equal before the two are
        // compared.
        QCOMPARE(odd.all(), odd.view.text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    void boundaries_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QAccessible::TextBoundaryType>("type");
        QTest::addColumn<QString>("at");
        QTest::addColumn<int>("atStart");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // "Buy milk. Then tea!\nsecond\n\nend": the rows start at 0, 20, 27 and 28.
        const auto row = [](const char* name, int offset, QAccessible::TextBoundaryType type, const char* at,
                             int atStart, const char* before, const char* after) {
            QTest::newRow(name) << offset << type << QString::fromUtf8(at) << atStart
                                << QString::fromUtf8(before) << QString::fromUtf8(after);
        };
        row("char at start", 0, QAccessible::CharBoundary, "B", 0, "", "u");
        // Offset 5 is the "i" of "milk", which starts at 4. In the rows below, "before" and
        // "after" are the neighbouring pieces of the same kind, empty where there is none or where
        // the neighbour is an empty line.
        row("char inside", 5, QAccessible::CharBoundary, "i", 5, "m", "l");
        row("char on a line break", 19, QAccessible::CharBoundary, "\n", 19, "!", "s");
        row("char at the end", 31, QAccessible::CharBoundary, "", 31, "d", "");
        row("word inside", 5, QAccessible::WordBoundary, "milk", 4, "Buy", ".");
        // Offset 3 is the space after "Buy", and the word just ended is the answer. Spaces are no
        // words of their own, while punctuation is: after "milk" comes ".".
        row("word after its end", 3, QAccessible::WordBoundary, "Buy", 0, "", "milk");
        row("word at its start", 20, QAccessible::WordBoundary, "second", 20, "!", "end");
        // Right behind the "!" there is no word to give, so the piece is empty and starts at the
        // offset itself.
        row("word at a row's end", 19, QAccessible::WordBoundary, "", 19, "!", "second");
        // A sentence takes the space behind it along, so the next one starts at 10 and not at 9.
        row("sentence", 5, QAccessible::SentenceBoundary, "Buy milk. ", 0, "", "Then tea!");
        row("second sentence", 12, QAccessible::SentenceBoundary, "Then tea!", 10, "Buy milk. ", "second");
        row("sentence at a row's end", 19, QAccessible::SentenceBoundary, "Then tea!", 10, "Buy milk. ",
            "second");
        row("line", 5, QAccessible::LineBoundary, "Buy milk. Then tea!", 0, "", "second");
        // Offset 19 is the break of the first row and still belongs to that row; the next line
        // starts at 20.
        row("line at its end", 19, QAccessible::LineBoundary, "Buy milk. Then tea!", 0, "", "second");
        row("middle line", 22, QAccessible::LineBoundary, "second", 20, "Buy milk. Then tea!", "");
        row("empty line", 27, QAccessible::LineBoundary, "", 27, "second", "end");
        row("last line", 29, QAccessible::LineBoundary, "end", 28, "", "");
        row("paragraph", 22, QAccessible::ParagraphBoundary, "second", 20, "Buy milk. Then tea!", "");
        row("everything", 22, QAccessible::NoBoundary, "Buy milk. Then tea!\nsecond\n\nend", 0, "", "");
    }
    void boundaries()
    {
        QFETCH(int, offset);
        QFETCH(QAccessible::TextBoundaryType, type);
        ShownView v(smallJournal);
        // Set to -2, which is neither an offset nor the usual -1 for "none", so an answer that
        // leaves them unwritten does not pass by chance.
        int start = -2;
        int end = -2;
        QTEST(v.text->textAtOffset(offset, type, &start, &end), "at");
        QTEST(start, "atStart");
        QFETCH(QString, at);
        // The table has no column for the end, because it follows from the piece: "milk" at 4 ends
        // at 8.
        QCOMPARE(end, start + at.size());
        QTEST(v.text->textBeforeOffset(offset, type, &start, &end), "before");
        QTEST(v.text->textAfterOffset(offset, type, &start, &end), "after");
    }

    // Where the view stands in for a read-only QPlainTextEdit, the editor is the oracle: the same
    // text gives the same pieces at every offset, the same caret and the same selection after
    // the same keys. (What comes before and after a piece is not compared: Qt 6.4's editors
    // answer those with the piece at the offset.)
    void readsAsAReadOnlyPlainTextEditReads()
    {
        // Mixes what could make offsets drift apart: double spaces, an empty row, Japanese, an
        // emoji of two units, Hebrew read from right to left, and an invalid byte. The literal is
        // cut before the last "b" because the hex escape would otherwise take it in as a digit.
        ShownView v("Buy milk. Then tea!\r\nsecond  two, words\n\r\n\xe6\x97\xa5\xe6\x9c\xac "
                    "\xf0\x9f\x98\x80 end\r\n  lead-in; x.y \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "
                    "\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\r\n"
                    "a\xff"
                    "b");
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        // A read-only editor with a caret, as the journal view is.
        edit.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Font and size are the same because lines on screen, and where the Down key lands in
        // them, depend on both.
        edit.setFont(v.view.font());
        edit.resize(v.view.size());
        // The editor gets the text as the interface gives it, with single breaks and replaced
        // bytes, so that an offset means the same place in both.
        edit.setPlainText(v.all());
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QAccessibleTextInterface* oracle = QAccessible::queryAccessibleInterface(&edit)->textInterface();
        QCOMPARE(v.text->characterCount(), oracle->characterCount());
        const QString all = v.all();
        for (const QAccessible::TextBoundaryType type :
            { QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary }) {
            // Runs up to and including the end of the text, since a caret can stand there too.
            for (int offset = 0; offset <= all.size(); ++offset) {
                int start = -2;
                int end = -2;
                int expectedStart = -2;
                int expectedEnd = -2;
                const QString ours = v.text->textAtOffset(offset, type, &start, &end);
                const QString theirs = oracle->textAtOffset(offset, type, &expectedStart, &expectedEnd);
                // The one difference: from inside a character (between the halves of an emoji)
                // the editor gives half of it, the view the whole character.
                if (type == QAccessible::CharBoundary && all[offset].isLowSurrogate()) {
                    // The emoji takes offsets 43 and 44. Asked at 44, the view answers with both
                    // units, which are found here by going one back; start and end are not
                    // compared in this case.
                    QCOMPARE(ours, all.mid(offset - 1, 2));
                    continue;
                }
                // QCOMPARE would show the two values but not where in the two loops they came
                // from, so the place is printed first.
                if (ours != theirs || start != expectedStart || end != expectedEnd)
                    qWarning() << "type" << type << "offset" << offset;
                QCOMPARE(ours, theirs);
                QCOMPARE(start, expectedStart);
                QCOMPARE(end, expectedEnd);
            }
        }

        edit.setFocus();
        // The keys go on from one another: first moves without a selection, then Shift extends one
        // and takes part of it back, Ctrl+End drops it, and Shift+Home selects backwards from the
        // end.
        const QList<QKeyCombination> keys { Qt::Key_Down, Qt::Key_End, Qt::ControlModifier | Qt::Key_Right,
            Qt::Key_Down, Qt::Key_Down, Qt::ControlModifier | Qt::Key_Right, Qt::Key_Right,
            Qt::ShiftModifier | Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_Right,
            Qt::ShiftModifier | Qt::Key_Up, Qt::ControlModifier | Qt::Key_End,
            Qt::ShiftModifier | Qt::Key_Home };
        for (const QKeyCombination key : keys) {
            v.key(key.key(), key.keyboardModifiers());
            QTest::keyClick(&edit, key.key(), key.keyboardModifiers());
            QCOMPARE(v.text->cursorPosition(), oracle->cursorPosition());
            QCOMPARE(v.text->selectionCount(), oracle->selectionCount());
            int start = -2;
            int end = -2;
            int expectedStart = -2;
            int expectedEnd = -2;
            // Asked even when there is no selection, because the answer for that case has to agree
            // as well.
            v.text->selection(0, &start, &end);
            oracle->selection(0, &expectedStart, &expectedEnd);
            QCOMPARE(std::pair(start, end), std::pair(expectedStart, expectedEnd));
        }
    }

    void aLineThatWrapsIsReadLineOnScreenByLineOnScreen()
    {
        // The row is this text twice, 142 characters, too long for a view 400 pixels wide. Where
        // it wraps depends on the font, so the checks relate the pieces to each other and name no
        // fixed offsets.
        const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
        ShownView v(words + words + "\r\nnext");
        const QString row = QString::fromStdString(words + words);
        int start = 0;
        int end = 0;
        const QString first = v.text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
        // Makes sure that the row did wrap; the checks below mean nothing for a row that fits on
        // one line.
        QVERIFY(first.size() < row.size());
        QVERIFY(row.startsWith(first));
        // The next line starts after the space the line wrapped at, and ends the row or wraps again.
        const QString second = v.text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, first.size() + 1);
        QCOMPARE(second, row.mid(start, second.size()));
        // Here start is both the offset asked about, passed by value, and a place for the answer.
        // Going back from the second line has to give the first one again.
        QCOMPARE(v.text->textBeforeOffset(start, QAccessible::LineBoundary, &start, &end), first);
        // Down moves by a line on screen, not by a row, so the caret lands in the second piece of
        // the same row and not in "next".
        v.key(Qt::Key_Down);
        QCOMPARE(v.lineAtCaret(), second);
    }

    void theCaretFollowsTheKeysAndItsLineIsWhatIsRead_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("line");
        const auto row = [](const char* name, QList<QKeyCombination> keys, int caret, const char* line) {
            QTest::newRow(name) << keys << caret << QString::fromUtf8(line);
        };
        row("nothing", {}, 0, "Buy milk. Then tea!");
        row("down", { Qt::Key_Down }, 20, "second");
        row("down and end", { Qt::Key_Down, Qt::Key_End }, 26, "second");
        row("to the empty line", { Qt::Key_Down, Qt::Key_Down }, 27, "");
        row("past the empty line", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down }, 28, "end");
        row("right", { Qt::Key_Right, Qt::Key_Right }, 2, "Buy milk. Then tea!");
        row("a word on", { Qt::ControlModifier | Qt::Key_Right }, 4, "Buy milk. Then tea!");
        row("end of the text", { Qt::ControlModifier | Qt::Key_End }, 31, "end");
        row("back to the start", { Qt::ControlModifier | Qt::Key_End, Qt::ControlModifier | Qt::Key_Home }, 0,
            "Buy milk. Then tea!");
        // The caret goes from 20 to 19 in one step, although the break it crosses is two bytes, CR
        // LF.
        row("back over a line break", { Qt::Key_Down, Qt::Key_Left }, 19, "Buy milk. Then tea!");
    }
    void theCaretFollowsTheKeysAndItsLineIsWhatIsRead()
    {
        QFETCH(QList<QKeyCombination>, keys);
        ShownView v(smallJournal);
        for (const QKeyCombination key : keys)
            v.key(key.key(), key.keyboardModifiers());
        QTEST(v.text->cursorPosition(), "caret");
        QTEST(v.lineAtCaret(), "line");
        // Told as it happened, each move with where the caret went.
        if (!keys.isEmpty())
            QCOMPARE(notices.back(),
                (Notice {
                    QAccessible::TextSelectionChanged, v.text->cursorPosition(), v.text->cursorPosition() }));
    }

    void movesAndSelectionsAreTold()
    {
        ShownView v(smallJournal);
        // Showing and focusing the view may already have told something, and the whole list is
        // compared below.
        notices.clear();
        v.key(Qt::Key_Down);
        // A plain move is told twice: as the caret's new offset, then as an empty selection at
        // that offset.
        QCOMPARE(notices,
            (std::vector<Notice> {
                { QAccessible::TextCaretMoved, 20, 0 }, { QAccessible::TextSelectionChanged, 20, 20 } }));
        notices.clear();
        v.key(Qt::Key_Right, Qt::ShiftModifier);
        v.key(Qt::Key_Right, Qt::ShiftModifier);
        // The anchor stays at 20, so the selection grows from 20-21 to 20-22, and each step is
        // told separately with the caret's move first.
        QCOMPARE(notices,
            (std::vector<Notice> { { QAccessible::TextCaretMoved, 21, 0 },
                { QAccessible::TextSelectionChanged, 20, 21 }, { QAccessible::TextCaretMoved, 22, 0 },
                { QAccessible::TextSelectionChanged, 20, 22 } }));
    }

    void theSelectionIsReadAndSet()
    {
        ShownView v(smallJournal);
        int start = -1;
        int end = -1;
        QCOMPARE(v.text->selectionCount(), 0);
        v.key(Qt::Key_Right, Qt::ShiftModifier);
        v.key(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(v.text->selectionCount(), 1);
        v.text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 2));
        v.key(Qt::Key_A, Qt::ControlModifier);
        v.text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, static_cast<int>(smallText.size())));
        QCOMPARE(notices.back(), (Notice { QAccessible::TextSelectionChanged, 0, 31 }));

        // From the screen reader back to the view: the anchor at the start, the cursor at the end.
        v.text->setSelection(0, 22, 29);
        // Offset 22 is two characters into the row that starts at 20, and 29 one into the row that
        // starts at 28. The selected text keeps the journal's own breaks, LF and CR LF, where the
        // interface would give "\n" for both.
        QCOMPARE(v.view.selectedText(), QStringLiteral("cond\n\r\ne"));
        QCOMPARE(v.view.anchorPosition(), (JournalView::Position { 1, 2 }));
        QCOMPARE(v.view.cursorPosition(), (JournalView::Position { 3, 1 }));
        QCOMPARE(v.text->cursorPosition(), 29);
        // Removing the selection leaves the cursor where it was, at its end.
        v.text->removeSelection(0);
        QCOMPARE(v.text->selectionCount(), 0);
        QCOMPARE(v.view.cursorPosition(), (JournalView::Position { 3, 1 }));
        // Given backwards, the first offset becomes the anchor and the second the cursor: the text
        // between 3 and 5 is selected and the caret is at 3.
        v.text->addSelection(5, 3);
        QCOMPARE(v.view.selectedText(), QStringLiteral(" m"));
        QCOMPARE(v.text->cursorPosition(), 3);
        v.text->setCursorPosition(19);
        QCOMPARE(v.view.cursorPosition(), (JournalView::Position { 0, 19 }));
        QCOMPARE(v.text->selectionCount(), 0);
        QCOMPARE(notices.back(), (Notice { QAccessible::TextSelectionChanged, 19, 19 }));
    }

    void placesOnScreenAndOffsetsMeet()
    {
        ShownView v(smallJournal);
        const QRect m = v.text->characterRect(4);
        QVERIFY(m.width() > 0 && m.height() > 0);
        // The interface speaks in screen coordinates and rectAt in those of the viewport, hence
        // the mapping.
        QCOMPARE(m.topLeft(), v.view.viewport()->mapToGlobal(v.view.rectAt({ 0, 4 }).topLeft()));
        // One pixel inside the left edge, so the point is clearly nearer to offset 4 than to 5.
        QCOMPARE(v.text->offsetAtPoint(QPoint(m.left() + 1, m.center().y())), 4);
        QCOMPARE(v.text->characterRect(22).top(), v.text->characterRect(20).top());
        QVERIFY(v.text->characterRect(22).top() > m.top());
        // An offset outside the text has an empty rectangle, and a point outside the view has the
        // offset -1.
        QCOMPARE(v.text->characterRect(-1), QRect());
        QCOMPARE(v.text->offsetAtPoint(v.view.mapToGlobal(QPoint(-5, -5))), -1);
        int start = -1;
        int end = -1;
        // The text has no attributes, and that one answer holds for the whole of it, from 0 to 31.
        QCOMPARE(v.text->attributes(3, &start, &end), QString());
        QCOMPARE(std::pair(start, end), std::pair(0, 31));
    }

    void aLargeJournalIsSeenThroughAWindowThatFollowsTheCaret()
    {
        const int rows = 100000;
        ShownView v(numberedLines(rows));
        QCOMPARE(v.window->windowStartRow(), 0U);
        QCOMPARE(v.text->characterCount(), v.text->text(0, -1).size());
        // The journal has 100000 rows of at least 28 characters, so a count below 100000 shows
        // that only a part of it is offered as text.
        QVERIFY(v.text->characterCount() < 100000);
        QVERIFY(v.all().startsWith(
            QStringLiteral("2012-6-15(friday)9:5  line 0\n2012-6-15(friday)9:5  line 1\n")));
        QCOMPARE(v.lineAtCaret(), QStringLiteral("2012-6-15(friday)9:5  line 0"));
        notices.clear();

        v.key(Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(v.lineAtCaret(), QStringLiteral("2012-6-15(friday)9:5  line 99999"));
        // The last row has no break behind it, so the end of the journal is also the end of the
        // window's text.
        QCOMPARE(v.text->cursorPosition(), v.text->characterCount());
        const std::size_t start = v.window->windowStartRow();
        // At the end of the journal the window is not centred on the caret but is moved back until
        // it is full, so it holds the last windowRows rows.
        QCOMPARE(start, rows - JournalViewAccessible::windowRows);
        QVERIFY(v.all().startsWith(QStringLiteral("2012-6-15(friday)9:5  line %1\n").arg(start)));
        // The text changed under the screen reader: it is told so before the caret's move.
        QCOMPARE(notices.size(), 3U);
        // The change is told as a replacement from offset 0 with the length of the new text, since
        // offsets a reader kept from the old window no longer fit.
        QCOMPARE(notices[0], (Notice { QAccessible::TextUpdated, 0, v.text->characterCount() }));
        QCOMPARE(notices[1], (Notice { QAccessible::TextCaretMoved, v.text->characterCount(), 0 }));

        v.key(Qt::Key_Up);
        QCOMPARE(v.lineAtCaret(), QStringLiteral("2012-6-15(friday)9:5  line 99998"));
        // One row up, the caret is still at the journal's end, so the window stays and the offsets
        // stay valid.
        QCOMPARE(v.window->windowStartRow(), start);
        int from = 0;
        int to = 0;
        QCOMPARE(v.text->textBeforeOffset(v.text->cursorPosition(), QAccessible::LineBoundary, &from, &to),
            QStringLiteral("2012-6-15(friday)9:5  line 99997"));

        // Far from both ends, the caret's row is in the middle of the window.
        v.text->setCursorPosition(0);
        // An offset counts from the start of the window, not of the journal: 0 is the first row
        // the window held when the call was made. The window then moves, and the line at the caret
        // must still be that same row.
        QCOMPARE(v.view.cursorPosition().row, start);
        const std::size_t middle = v.window->windowStartRow();
        QVERIFY(middle < start && start - middle > JournalViewAccessible::windowGuardRows);
        QCOMPARE(v.lineAtCaret(), QStringLiteral("2012-6-15(friday)9:5  line %1").arg(start));

        v.key(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(v.window->windowStartRow(), 0U);
        QCOMPARE(v.text->cursorPosition(), 0);
        QCOMPARE(v.lineAtCaret(), QStringLiteral("2012-6-15(friday)9:5  line 0"));
    }

    void aWindowOfLongRowsMovesOnlyNearItsEdges()
    {
        // Rows as long as rows get: the window holds a few, and still does not move at every step.
        std::string journal;
        for (int i = 0; i < 100; ++i)
            journal += (i > 0 ? "\r\n" : "") + std::to_string(i) + " " + std::string(15990, 'x');
        ShownView v(journal);
        // Four characters are enough to tell the row by its number, without comparing almost
        // sixteen thousand.
        const auto atCaret
            = [&] { return v.text->text(v.text->cursorPosition(), v.text->cursorPosition() + 4); };
        const auto rowsInWindow = [&] { return static_cast<int>(v.all().count(QLatin1Char('\n'))) + 1; };
        const auto updates = [] {
            return std::count_if(notices.begin(), notices.end(),
                [](const Notice& notice) { return notice.type == QAccessible::TextUpdated; });
        };
        v.view.select({ 50, 0 }, { 50, 0 });
        // The window holds rows 46 to 54, four on either side of row 50. With their breaks these
        // nine rows come to 143945 characters.
        QCOMPARE(v.window->windowStartRow(), 46U);
        QCOMPARE(rowsInWindow(), 9);
        QCOMPARE(atCaret(), QStringLiteral("50 x"));
        notices.clear();
        v.view.select({ 51, 0 }, { 51, 0 });
        v.view.select({ 49, 0 }, { 49, 0 });
        // Rows 51 and 49 are each still three rows from an edge of the window, so nothing moves
        // and the offsets stay as they were.
        QCOMPARE(updates(), 0);
        QCOMPARE(v.window->windowStartRow(), 46U);
        QCOMPARE(atCaret(), QStringLiteral("49 x"));
        v.view.select({ 53, 0 }, { 53, 0 });
        QCOMPARE(updates(), 1);
        // Row 53 is one row from the window's last, 54, so the window is centred anew, with four
        // rows above the caret: 53 - 4 = 49.
        QCOMPARE(v.window->windowStartRow(), 49U);
        QCOMPARE(atCaret(), QStringLiteral("53 x"));
    }

    void rowsThatArriveWhileTheJournalLoadsJoinTheEndOfTheText()
    {
        // Long rows of three-byte characters: the first slice read holds fewer characters than
        // the window takes, the rest arrives while the view is shown.
        std::string journal;
        for (int i = 0; i < 200; ++i) {
            journal += (i > 0 ? "\r\n" : "") + std::to_string(i) + " ";
            for (int j = 0; j < 1000; ++j)
                journal += "\xe6\x97\xa5";
        }
        ShownView v("");
        v.view.load(std::make_unique<journal::MemoryBytes>(journal));
        QVERIFY(v.view.isLoading());
        // Read while the journal is still loading, so the interface has taken its window from the
        // first slice before the other rows arrive.
        const QString first = v.all();
        QVERIFY(first.count(QLatin1Char('\n')) < 100);
        notices.clear();
        QTRY_VERIFY(!v.view.isLoading());
        v.key(Qt::Key_Right);
        // What arrived is told as a single insertion, ahead of the caret's move and the change of
        // selection.
        QCOMPARE(notices.size(), 3U);
        QCOMPARE(notices[0].type, QAccessible::TextInserted);
        QCOMPARE(notices[0].first, first.size());
        QCOMPARE(notices[1], (Notice { QAccessible::TextCaretMoved, 1, 0 }));
        const QString grown = v.all();
        // The text known so far must stay as it was, with the new rows added behind it; only then
        // do the offsets a reader already holds remain right.
        QCOMPARE(grown.left(first.size()), first);
        // The length told in the notice has to account for the whole growth, or a reader that
        // keeps its own copy would fall out of step.
        QCOMPARE(grown.size(), first.size() + notices[0].second);
        QVERIFY(grown.size() >= JournalViewAccessible::windowCharacters);
        QCOMPARE(v.window->windowStartRow(), 0U);
        QCOMPARE(v.lineAtCaret().left(2), QStringLiteral("0 "));
    }

    void anotherJournalIsAnotherText()
    {
        ShownView v(numberedLines(3));
        // Three lines of 28 characters and the two breaks between them, one character each: 86.
        QCOMPARE(v.text->characterCount(), 3 * 28 + 2);
        // The view is the same and so is the interface; what it read from the old journal must not
        // show in the answers about the new one.
        v.view.setJournal(smallJournal);
        QCOMPARE(v.all(), smallText);
        v.view.clear();
        QCOMPARE(v.text->characterCount(), 0);
        QCOMPARE(v.lineAtCaret(), QString());
    }

    void theWindowIsAWindowAndOnlyTheShownControlIsFound()
    {
        TestEnvironment environment;
        // The file is written before the window is made, so the notes are there for the journal
        // view shown further down.
        writeFileBytes("MyNotes.txt", smallJournal);
        Window w;
        QAccessibleInterface* form = QAccessible::queryAccessibleInterface(&w.form);
        QCOMPARE(form->role(), QAccessible::Window);
        QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(w.memo());
        // The memo's child is the control on show. The editor and the journal view take turns in
        // that place, and the hidden one is not counted.
        QCOMPARE(memo->childCount(), 1);
        QCOMPARE(memo->child(0)->object(), w.memo()->editor());
        QCOMPARE(memo->indexOfChild(memo->child(0)), 0);
        // Qt's own widgets keep what Qt makes of them, even those made directly from QWidget.
        QCOMPARE(memo->child(0)->role(), QAccessible::EditableText);
        QCOMPARE(QAccessible::queryAccessibleInterface(w.button("Button5"))->role(), QAccessible::Button);
        QLineEdit line;
        QCOMPARE(QAccessible::queryAccessibleInterface(&line)->role(), QAccessible::EditableText);
        QMenu menu;
        QCOMPARE(QAccessible::queryAccessibleInterface(&menu)->role(), QAccessible::PopupMenu);

        w.click("Button5");
        QCOMPARE(memo->childCount(), 1);
        QAccessibleInterface* journal = memo->child(0);
        QCOMPARE(journal->object(), w.memo()->journalView());
        QCOMPARE(journal->role(), QAccessible::EditableText);
        QCOMPARE(journal->text(QAccessible::Name), QStringLiteral("Journal"));
        QCOMPARE(journal->textInterface()->text(0, -1), smallText);
        // Goes down from the form as a reader would, which also finds a hidden control offered by
        // some other parent than the memo.
        std::set<QObject*> reachable;
        collect(form, reachable);
        QVERIFY(reachable.count(w.memo()->journalView()));
        QVERIFY(!reachable.count(w.memo()->editor()));

        // The second click brings the editor back, and the journal view has to disappear from the
        // tree again.
        w.click("Button5");
        QCOMPARE(memo->child(0)->object(), w.memo()->editor());
        reachable.clear();
        collect(form, reachable);
        QVERIFY(!reachable.count(w.memo()->journalView()));
    }
};

QTEST_MAIN(JournalViewAccessibleTest)
#include "JournalViewAccessibleTest.moc"
