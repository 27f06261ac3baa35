// Journals no person wrote: every byte value, broken UTF-8, zero bytes, Ctrl-Z early and
// late, one line of 50 MB, a million empty lines, every kind of line end. The view shows
// each without crashing, hanging or holding much more than the journal, to its end, and
// the file is left exactly as it was.
#include "reader/JournalView.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QtTest>

#include <fstream>
#include <random>

namespace {

// Each round starts one value later than the round before: round 0 runs 0 to 255, round 1 runs 1
// to 255 and then 0. The 64 rounds of 256 make 16384 bytes, and where two rounds meet, one value
// is skipped.
std::string everyByteValue()
{
    std::string text;
    for (int round = 0; round < 64; ++round)
        for (int byte = 0; byte < 256; ++byte)
            text += static_cast<char>((byte + round) % 256);
    return text;
}

std::string brokenUtf8()
{
    // Overlong forms, a surrogate, a value past U+10FFFF, a five-byte form, cut-off sequences and
    // stray bytes, mixed with valid text and line ends. Pieces can also join: \xC3 followed by
    // \x80 makes a valid character.
    const char* const pieces[]
        = { "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
              "\xF8\x88\x80\x80\x80", "\xC3", "\xE2\x82", "\xFF\xFE", "\x80\xBF", "ok \xC3\xA9 ", "\r\n" };
    std::string text;
    // The fixed seed gives the same journal on each run, so a failure can be repeated.
    std::mt19937 random(1);
    for (int i = 0; i < 20000; ++i)
        text += pieces[random() % std::size(pieces)];
    return text;
}

std::string mixedLineEnds()
{
    // The text that starts each line keeps one line's end from merging with the next one's.
    const char* const ends[] = { "\r\n", "\n", "\r", "\n\r", "\r\r\n" };
    std::string text;
    std::mt19937 random(2);
    for (int i = 0; i < 100000; ++i)
        text += "line " + std::to_string(i) + ends[random() % std::size(ends)];
    return text;
}

std::string oneHugeLine()
{
    std::string text;
    text.reserve(50 << 20);
    // Each piece is 15 bytes and has no line break, so the loop ends at 52428810 bytes, 10 past
    // the 50 MB mark, all in one line.
    while (text.size() < (50 << 20))
        text += "word \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ";
    return text;
}

} // namespace

class HostileJournalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closeviewDuringALoadEndsItAndGivesTheMemoryBack()
    {
        const ScratchDirectory scratch;
        constexpr int entries = 3'000'000;
        {
            // The inner block closes the stream, so the whole journal is on disk before the window
            // opens it.
            std::ofstream out("MyNotes.txt", std::ios::binary);
            for (int i = 0; i < entries; ++i)
                out << "2012-6-15(friday)9:5  a note of a typical length, number " << i << "\r\n";
        }
        Window w;
        JournalView* view = w.memo()->journalView();
        // Measured with the window already built, so that only what the view adds counts against
        // the limit.
        const long idle = ProcessMemory::residentKilobytes();
        w.click("Button5");
        QVERIFY(w.memo()->isShowingJournal());
        QVERIFY(view->isLoading());
        w.click("Button5");
        // Checked right after the click, without waiting: the load must have ended by the time the
        // click returns.
        QVERIFY(!view->isLoading());
        QVERIFY(!w.memo()->isShowingJournal());
        // Gives an empty string below 8 MB above idle, else the excess, so that a failed
        // comparison prints the number.
        const auto nearIdle = [&] {
            const long above = ProcessMemory::residentKilobytes() - idle;
            return above < 8 * 1024 ? QString() : QStringLiteral("%1 kB above idle").arg(above);
        };
        QCOMPARE(nearIdle(), QString());

        // Viewed again, it loads from its start to its end, then gives the memory back again.
        w.click("Button5");
        QVERIFY(view->isLoading());
        QCOMPARE(view->topRow(), 0U);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isLoading(), 60000);
        // The last entry ends with a line break too, and the empty row after it counts: 3000001
        // rows.
        QCOMPARE(view->rowCount(), static_cast<std::size_t>(entries) + 1);
        w.click("Button5");
        QCOMPARE(nearIdle(), QString());
    }

    void viewShowsItWholeAndLeavesItAlone_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<qsizetype>("shownLength"); // -1: not checked
        // The size is passed explicitly, as zero bytes would otherwise end the text early.
        const auto bytes = [](const std::string& text) {
            return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
        };
        QTest::newRow("every byte value") << bytes(everyByteValue()) << qsizetype(-1);
        QTest::newRow("broken UTF-8") << bytes(brokenUtf8()) << qsizetype(-1);
        QTest::newRow("zero bytes") << bytes(std::string(100000, '\0')) << qsizetype(100000);
        // The text shown stops before the Ctrl-Z: only the 5 characters of "hello", none of the
        // megabyte after it.
        QTest::newRow("Ctrl-Z early") << bytes("hello\x1a" + std::string(1 << 20, 'x')) << qsizetype(5);
        QTest::newRow("Ctrl-Z last") << bytes(std::string(1 << 20, 'x') + "\x1a") << qsizetype(1 << 20);
        QTest::newRow("one line of 50 MB") << bytes(oneHugeLine()) << qsizetype(-1);
        std::string emptyLines;
        for (int i = 0; i < 1000000; ++i)
            emptyLines += "\r\n";
        // Both characters of a "\r\n" count in the selected text, so a million lines give 2000000.
        QTest::newRow("a million empty lines") << bytes(emptyLines) << qsizetype(2000000);
        QTest::newRow("mixed line ends") << bytes(mixedLineEnds()) << qsizetype(-1);
    }
    void viewShowsItWholeAndLeavesItAlone()
    {
        QFETCH(QByteArray, journal);
        QFETCH(qsizetype, shownLength);
        const ScratchDirectory scratch;
        const std::string bytes = journal.toStdString();
        writeFileBytes("MyNotes.txt", bytes);
        journal.clear();

        Window w;
        // The test's own copy of the journal is already in memory here and so belongs to the
        // baseline.
        const long idle = ProcessMemory::residentKilobytes();
        ProcessMemory::resetPeak();
        w.click("Button5");
        QVERIFY(w.memo()->isShowingJournal());
        JournalView* view = w.memo()->journalView();
        view->setFocus();
        w.form.repaint();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        w.form.repaint();
        QCOMPARE(view->cursorPosition().row, view->rowCount() - 1);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(view, Qt::Key_PageUp);
        w.form.repaint();
        // Read before selectAll() and selectedText() below, whose copy of the text would count
        // too. For the 50 MB line the limit is 153600 + 32768 = 186368 kB; for a small journal the
        // fixed 32 MB is nearly all of it.
        const long peak = ProcessMemory::peakKilobytes();
        // The text once, its row index, the screen: far below three times the journal.
        QVERIFY2(peak - idle < static_cast<long>(bytes.size() * 3 / 1024) + 32 * 1024,
            qPrintable(QStringLiteral("peak %1 kB above idle for a journal of %2 kB")
                           .arg(peak - idle)
                           .arg(bytes.size() / 1024)));
        if (shownLength >= 0) {
            view->selectAll();
            QCOMPARE(view->selectedText().size(), shownLength);
        }
        w.click("Button5");
        // Compared as a bool, so that a failure does not print the journal's bytes.
        QCOMPARE(fileBytes("MyNotes.txt") == bytes, true);
    }
};

QTEST_MAIN(HostileJournalTest)
#include "HostileJournalTest.moc"
