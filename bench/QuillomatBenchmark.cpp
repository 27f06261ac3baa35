// The view, Save and closeview against generated journals of typical entries, measured on
// the real window (offscreen platform). Journals are made once under the temporary
// directory and reused by later runs.
#include "bench/GeneratedJournal.h"
#include "journal/search/FilteredRows.h"
#include "reader/JournalView.h"
#include "reader/find/FindBar.h"
#include "tests/support/ProcessMemory.h"
#include "toolkit/TMemo.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr std::int64_t megabyte = 1 << 20;

struct ShownWindow {
    explicit ShownWindow(std::int64_t journalBytes)
        : form([] { return std::time_t(1339751100); })
    {
        std::filesystem::current_path(GeneratedJournal::directory(journalBytes));
        form.show();
        QApplication::processEvents();
        form.repaint();
    }
    template <typename T> T* control(const char* name) { return form.findChild<T*>(QLatin1String(name)); }
    void click(const char* name)
    {
        control<QPushButton>(name)->click();
        form.repaint(); // paints synchronously: the click is done when the user sees it
    }
    TForm1 form;
};

void BM_ViewToFirstPaint(benchmark::State& state)
{
    ShownWindow w(state.range(0) * megabyte);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.click("Button5");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        w.click("Button5");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * megabyte);
}
BENCHMARK(BM_ViewToFirstPaint)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CloseViewToEmptyEditor(benchmark::State& state)
{
    ShownWindow w(state.range(0) * megabyte);
    for (auto _ : state) {
        w.click("Button5");
        const auto start = std::chrono::steady_clock::now();
        w.click("Button5");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_CloseViewToEmptyEditor)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs the event loop until the view has read the whole journal; the longest any one event
// took is how long input could have waited.
std::chrono::duration<double> loadToTheEnd(JournalView* view)
{
    std::chrono::duration<double> longest {};
    while (view->isLoading()) {
        const auto start = std::chrono::steady_clock::now();
        QApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max<std::chrono::duration<double>>(longest, std::chrono::steady_clock::now() - start);
    }
    return longest;
}

// The whole journal read and indexed after the click, with the window answering meanwhile.
void BM_ViewWholeLoad(benchmark::State& state)
{
    ShownWindow w(state.range(0) * megabyte);
    auto* view = w.control<TMemo>("Memo1")->journalView();
    std::chrono::duration<double> longest {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.click("Button5");
        longest = std::max(longest, loadToTheEnd(view));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        w.click("Button5");
    }
    state.counters["longest_event_ms"] = longest.count() * 1000;
    state.SetBytesProcessed(state.iterations() * state.range(0) * megabyte);
}
BENCHMARK(BM_ViewWholeLoad)->Arg(100)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak resident memory while viewing the whole journal to its end, above the idle window, per
// byte of journal; and what is left above idle after closeview.
void BM_ViewPeakMemory(benchmark::State& state)
{
    const std::int64_t bytes = state.range(0) * megabyte;
    ShownWindow w(bytes);
    auto* view = w.control<TMemo>("Memo1")->journalView();
    double ratio = 0;
    double leftAfterClose = 0;
    for (auto _ : state) {
        const long idle = ProcessMemory::residentKilobytes();
        ProcessMemory::resetPeak();
        w.click("Button5");
        loadToTheEnd(view);
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(view, &end);
        w.form.repaint();
        const long peak = ProcessMemory::peakKilobytes();
        ratio = double(peak - idle) * 1024 / double(bytes);
        w.click("Button5");
        leftAfterClose = double(ProcessMemory::residentKilobytes() - idle) / 1024;
    }
    state.counters["peak_over_idle_per_journal_byte"] = ratio;
    state.counters["MB_above_idle_after_closeview"] = leftAfterClose;
}
BENCHMARK(BM_ViewPeakMemory)->Arg(100)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

// Viewing the largest journal, then Ctrl+End to its last line.
void BM_ScrollToEnd(benchmark::State& state)
{
    ShownWindow w(state.range(0) * megabyte);
    w.click("Button5");
    auto* view = w.control<TMemo>("Memo1")->journalView();
    loadToTheEnd(view);
    for (auto _ : state) {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(view, &end);
        w.form.repaint();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        QApplication::sendEvent(view, &home);
    }
}
BENCHMARK(BM_ScrollToEnd)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// From a random row of the loaded journal, Alt+Down (or Alt+PageDown) to the next entry (or
// day), handled and painted.
void BM_EntryMovePainted(benchmark::State& state)
{
    ShownWindow w(state.range(0) * megabyte);
    w.click("Button5");
    auto* view = w.control<TMemo>("Memo1")->journalView();
    loadToTheEnd(view);
    std::uint32_t random = 1;
    const Qt::Key key = state.range(1) == 0 ? Qt::Key_Down : Qt::Key_PageDown;
    for (auto _ : state) {
        random = random * 1103515245 + 12345;
        view->select({ random % view->rowCount(), 0 }, { random % view->rowCount(), 0 });
        w.form.repaint();
        QKeyEvent move(QEvent::KeyPress, key, Qt::AltModifier);
        const auto start = std::chrono::steady_clock::now();
        QApplication::sendEvent(view, &move);
        w.form.repaint();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    w.click("Button5");
}
BENCHMARK(BM_EntryMovePainted)
    ->Args({ 1024, 0 })
    ->Args({ 1024, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Viewing the loaded journal at its end, another process's append until it is shown: the
// kernel's note, the rows read on and painted. The journal is cut back to its size after.
void BM_AppendShown(benchmark::State& state)
{
    const std::int64_t bytes = state.range(0) * megabyte;
    ShownWindow w(bytes);
    const auto size = std::filesystem::file_size("MyNotes.txt");
    w.click("Button5");
    auto* view = w.control<TMemo>("Memo1")->journalView();
    loadToTheEnd(view);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(view, &end);
    for (auto _ : state) {
        const std::size_t rows = view->rowCount();
        const auto start = std::chrono::steady_clock::now();
        if (std::system("printf '2024-6-15(saturday)9:5  appended by another process\\r\\n' >> MyNotes.txt")
            != 0)
            state.SkipWithError("the append failed");
        while (view->rowCount() == rows)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        w.form.repaint();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    w.click("Button5");
    std::filesystem::resize_file("MyNotes.txt", size);
}
BENCHMARK(BM_AppendShown)->Arg(1024)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Save only appends: the journal's size must not matter.
void BM_Save(benchmark::State& state)
{
    ShownWindow w(state.range(0) * megabyte);
    auto* memo = w.control<TMemo>("Memo1");
    for (auto _ : state) {
        memo->setText(QStringLiteral("Buy milk"));
        const auto start = std::chrono::steady_clock::now();
        w.click("Button1");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// A long note (pasted logs): 100-byte lines, state.range(0) MB in all, saved into an empty
// journal each time. The click is measured as the user sees it: converted, written, synced,
// and the editor emptied and painted.
void BM_SaveLongNote(benchmark::State& state)
{
    const auto directory = std::filesystem::temp_directory_path() / "quillomat-bench-long-note";
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    TForm1 form([] { return std::time_t(1339751100); });
    form.show();
    QApplication::processEvents();
    auto* memo = form.findChild<TMemo*>(QStringLiteral("Memo1"));
    auto* save = form.findChild<QPushButton*>(QStringLiteral("Button1"));
    const QString line = QString(99, QLatin1Char('n')) + QLatin1Char('\n');
    QString note;
    note.reserve(static_cast<qsizetype>(state.range(0) * megabyte));
    while (note.size() + line.size() <= state.range(0) * megabyte)
        note += line;
    for (auto _ : state) {
        std::filesystem::remove(directory / "MyNotes.txt");
        memo->setText(note);
        const auto start = std::chrono::steady_clock::now();
        save->click();
        form.repaint();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * megabyte);
}
BENCHMARK(BM_SaveLongNote)->Arg(10)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Find: the journal of typical entries with one rare word in its last few kilobytes.
constexpr const char* rareWord = "Zanzibar";

std::filesystem::path findJournalDirectory(std::int64_t bytes)
{
    const auto directory
        = std::filesystem::temp_directory_path() / ("quillomat-bench-find-" + std::to_string(bytes));
    const auto file = directory / "MyNotes.txt";
    std::filesystem::create_directories(directory);
    // The journal made is a little short of bytes (its last entries are written apart): it is
    // made again only when shorter than its first part.
    if (!std::filesystem::exists(file)
        || static_cast<std::int64_t>(std::filesystem::file_size(file)) < bytes - 8192) {
        GeneratedJournal::write(file, bytes - 8192);
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "2024-12-24(tuesday)9:0  flight to " << rareWord << " booked\r\n";
        for (int i = 0; i < 100; ++i)
            out << "2024-12-24(tuesday)9:1  remember the tickets and the book for Anna\r\n";
    }
    return directory;
}

// The window viewing a journal loaded to its end, with the find bar open.
struct FindingWindow {
    explicit FindingWindow(std::int64_t journalBytes)
        : form([] { return std::time_t(1339751100); })
    {
        std::filesystem::current_path(findJournalDirectory(journalBytes));
        form.show();
        QApplication::processEvents();
        form.findChild<QPushButton*>(QStringLiteral("Button5"))->click();
        memo = form.findChild<TMemo*>(QStringLiteral("Memo1"));
        view = memo->journalView();
        while (view->isLoading())
            QApplication::processEvents();
        memo->openFindBar();
        bar = memo->findBar();
        form.repaint();
    }
    // The query but its last character set, the cursor at the top: the next key searches.
    void prepare(const QString& query)
    {
        view->select({}, {});
        bar->setQuery(query.chopped(1));
        bar->field()->setFocus();
        QApplication::processEvents();
    }
    // A key typed into the field, until the window has painted it; how long that took.
    std::chrono::duration<double> press(const QString& text, int key = 0)
    {
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(bar->field(), &event);
        form.repaint();
        return std::chrono::steady_clock::now() - start;
    }
    template <typename Done> void waitUntil(Done done)
    {
        while (!done())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    TForm1 form;
    TMemo* memo = nullptr;
    JournalView* view = nullptr;
    FindBar* bar = nullptr;
};

// A key press to the first match selected and painted, the match in the journal's last
// kilobytes and the search from its top.
void BM_FindFirstMatchNearTheEnd(benchmark::State& state)
{
    FindingWindow w(state.range(0) * megabyte);
    const QString query = QString::fromLatin1(rareWord);
    for (auto _ : state) {
        w.prepare(query);
        const auto start = std::chrono::steady_clock::now();
        w.press(query.right(1));
        w.waitUntil([&] { return w.view->cursorPosition() != JournalView::Position {}; });
        w.form.repaint();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (w.view->selectedText() != query)
            state.SkipWithError("the rare word was not selected");
    }
}
BENCHMARK(BM_FindFirstMatchNearTheEnd)->Arg(100)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// A key press to "1 of 1234567": every match of a frequent word counted and numbered.
void BM_FindCountFrequentWord(benchmark::State& state)
{
    FindingWindow w(state.range(0) * megabyte);
    const QString query = QStringLiteral("milk");
    for (auto _ : state) {
        w.prepare(query);
        const auto start = std::chrono::steady_clock::now();
        w.press(query.right(1));
        w.waitUntil([&] { return w.bar->isIdle(); });
        w.form.repaint();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(w.bar->resultText().toStdString());
}
BENCHMARK(BM_FindCountFrequentWord)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// Whether the window keeps answering while a search and count run: a timer every 5 ms
// notes the longest wait between its ticks, and keys typed during the count (a space, then
// Backspace, each a new search that stops the one before) note how long each took to be
// handled and painted. The time is the whole search with its count.
void BM_FindLongestStall(benchmark::State& state)
{
    FindingWindow w(state.range(0) * megabyte);
    const QString query = QStringLiteral("the");
    double longestGap = 0;
    double longestKey = 0;
    for (auto _ : state) {
        w.prepare(query);
        QElapsedTimer clock;
        qint64 lastTick = 0;
        int ticks = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, double(now - lastTick) / 1e6);
            lastTick = now;
            // Keys go in at 100 ms and 200 ms, while the count is under way.
            if (++ticks == 20)
                longestKey = std::max(longestKey, w.press(QStringLiteral(" ")).count() * 1e3);
            else if (ticks == 40)
                longestKey = std::max(longestKey, w.press({}, Qt::Key_Backspace).count() * 1e3);
        });
        const auto start = std::chrono::steady_clock::now();
        clock.start();
        tick.start(5);
        longestKey = std::max(longestKey, w.press(query.right(1)).count() * 1e3);
        w.waitUntil([&] { return ticks > 40 && w.bar->isIdle(); });
        tick.stop();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_stall_ms"] = longestGap;
    state.counters["longest_key_ms"] = longestKey;
    state.SetLabel(w.bar->resultText().toStdString());
}
BENCHMARK(BM_FindLongestStall)->Arg(1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Only the matching entries, Alt+O in the find bar: the time to the first screen of entries
// painted and to the whole filter, and, by a timer every 5 ms, the longest the window waited.
// A word in about a third of the entries ("plumber": the most entries the view takes in) and a
// phrase in a few.
void BM_FilterEntries(benchmark::State& state)
{
    FindingWindow w(state.range(0) * megabyte);
    const QString query = state.range(1) == 0 ? QStringLiteral("plumber") : QStringLiteral("train tickets");
    double firstScreen = 0;
    double longestGap = 0;
    for (auto _ : state) {
        w.prepare(query);
        w.press(query.right(1));
        w.waitUntil([&] { return w.bar->isIdle(); });
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, double(now - lastTick) / 1e6);
            lastTick = now;
        });
        const auto start = std::chrono::steady_clock::now();
        clock.start();
        tick.start(5);
        QKeyEvent event(QEvent::KeyPress, Qt::Key_O, Qt::AltModifier);
        QApplication::sendEvent(w.view, &event);
        w.waitUntil([&] { return w.view->filteredRows() && w.view->filteredRows()->entryCount() >= 40; });
        w.form.repaint();
        firstScreen = std::max(firstScreen,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e3);
        w.waitUntil([&] { return w.bar->filter().isComplete(); });
        w.form.repaint();
        tick.stop();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["entries"] = static_cast<double>(w.bar->filter().entryCount());
        state.counters["memory_MB"] = static_cast<double>(w.view->filteredRows()->memoryBytes()) / megabyte;
        QApplication::sendEvent(w.view, &event);
        QApplication::processEvents();
    }
    state.counters["first_screen_ms"] = firstScreen;
    state.counters["longest_stall_ms"] = longestGap;
    state.SetLabel(w.bar->resultText().toStdString());
}
BENCHMARK(BM_FilterEntries)
    ->Args({ 1024, 0 })
    ->Args({ 1024, 1 })
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Memory a search and its count take: the peak above what the window held before typing.
void BM_FindPeakMemory(benchmark::State& state)
{
    FindingWindow w(state.range(0) * megabyte);
    const QString query = QStringLiteral("the");
    double added = 0;
    for (auto _ : state) {
        w.prepare(query);
        const long before = ProcessMemory::residentKilobytes();
        ProcessMemory::resetPeak();
        w.press(query.right(1));
        w.waitUntil([&] { return w.bar->isIdle(); });
        added = double(ProcessMemory::peakKilobytes() - before) / 1024;
    }
    state.counters["peak_added_MB"] = added;
}
BENCHMARK(BM_FindPeakMemory)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
