// The view, Save and closeview against generated journals of typical entries, measured on
// the real window (offscreen platform). Journals are made once under the temporary
// directory and reused by later runs.
#include "bench/GeneratedJournal.h"
#include "tests/support/ProcessMemory.h"
#include "toolkit/JournalView.h"
#include "toolkit/TMemo.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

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
