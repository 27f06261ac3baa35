// The journal's index on its own, without Qt: how soon the first rows are there, how fast
// the whole journal is read and indexed, what the index holds, and what a row costs when
// scrolling and jumping. Journals are the ones bench_quillomat makes (same files, reused).
#include "bench/GeneratedJournal.h"
#include "journal/base/SystemCalls.h"
#include "journal/read/FileBytes.h"
#include "journal/read/JournalIndex.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr std::int64_t megabyte = 1 << 20;
constexpr double gigabyte = 1024.0 * 1024 * 1024;

std::filesystem::path journalFile(std::int64_t bytes)
{
    return GeneratedJournal::directory(bytes) / "MyNotes.txt";
}

// The journal opened as the view opens it: its length learned once, then read on demand.
std::unique_ptr<journal::JournalIndex> openIndex(const std::filesystem::path& file)
{
    journal::FileDescriptor fd = journal::sys::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const auto length = static_cast<std::uint64_t>(journal::sys::fstat(fd.get()).st_size);
    return std::make_unique<journal::JournalIndex>(
        std::make_unique<journal::FileBytes>(std::move(fd), length));
}

std::unique_ptr<journal::JournalIndex> loadedIndex(const std::filesystem::path& file)
{
    auto index = openIndex(file);
    while (!index->loadSome(journal::JournalIndex::sliceBytes)) { }
    return index;
}

// This process's resident memory as Linux counts it, in bytes: "VmRSS" now or "VmHWM" the peak.
std::int64_t residentBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(line.find(':') + 1)) * 1024;
    }
    return 0;
}

// From opening the journal to the bytes of its first screen of rows.
void BM_FirstScreen(benchmark::State& state)
{
    const auto file = journalFile(state.range(0) * megabyte);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto index = openIndex(file);
        index->loadSome(std::size_t { 64 } * 1024);
        for (std::size_t i = 0; i < 60 && i < index->rowCount(); ++i)
            benchmark::DoNotOptimize(index->row(i));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_FirstScreen)->Arg(1)->Arg(100)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole journal read and indexed in slices, as the view loads it after the first screen.
// Loads the whole file for each iteration: time, bytes, and the index it needs per GB.
void measureWholeLoads(benchmark::State& state, const std::filesystem::path& file)
{
    const auto bytes = static_cast<double>(std::filesystem::file_size(file));
    std::size_t held = 0;
    std::size_t rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto index = loadedIndex(file);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        seconds += took;
        held = index->indexBytes();
        rows = index->rowCount();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["seconds_per_GB"] = seconds / static_cast<double>(state.iterations()) * gigabyte / bytes;
    state.counters["index_bytes_per_GB"] = static_cast<double>(held) * gigabyte / bytes;
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_WholeLoad(benchmark::State& state)
{
    measureWholeLoads(state, journalFile(state.range(0) * megabyte));
}
BENCHMARK(BM_WholeLoad)->Arg(100)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// The index's worst case: a journal of nothing but empty lines, a row every two bytes.
void BM_WholeLoadEmptyLines(benchmark::State& state)
{
    const auto bytes = state.range(0) * megabyte;
    const auto file
        = std::filesystem::temp_directory_path() / ("quillomat-bench-empty-lines-" + std::to_string(bytes));
    if (!std::filesystem::exists(file)
        || static_cast<std::int64_t>(std::filesystem::file_size(file)) != bytes) {
        std::string lines;
        for (std::int64_t i = 0; i < bytes / 2; ++i)
            lines += "\r\n";
        std::ofstream(file, std::ios::binary).write(lines.data(), static_cast<std::streamsize>(lines.size()));
    }
    measureWholeLoads(state, file);
}
BENCHMARK(BM_WholeLoadEmptyLines)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak resident memory above the start while loading, then jumping about and scrolling,
// per GB of journal. The file's pages stay in the page cache, not in the process.
void BM_PeakMemory(benchmark::State& state)
{
    const auto file = journalFile(state.range(0) * megabyte);
    const auto bytes = static_cast<double>(std::filesystem::file_size(file));
    double perGigabyte = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak
        const std::int64_t idle = residentBytes("VmRSS:");
        const auto index = loadedIndex(file);
        std::mt19937_64 random(7);
        for (int jump = 0; jump < 1000; ++jump) {
            const std::size_t top = random() % index->rowCount();
            for (std::size_t i = top; i < top + 60 && i < index->rowCount(); ++i)
                benchmark::DoNotOptimize(index->row(i));
        }
        perGigabyte = static_cast<double>(residentBytes("VmHWM:") - idle) * gigabyte / bytes;
    }
    state.counters["peak_bytes_per_GB"] = perGigabyte;
}
BENCHMARK(BM_PeakMemory)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Loaded {
    explicit Loaded(std::int64_t megabytes)
        : index(loadedIndex(journalFile(megabytes * megabyte)))
    {
    }
    std::unique_ptr<journal::JournalIndex> index;
};

// A row anywhere: a jump of the scroll bar, a search hit far away.
void BM_RandomRow(benchmark::State& state)
{
    const Loaded loaded(state.range(0));
    std::mt19937_64 random(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.index->row(random() % loaded.index->rowCount()));
}
BENCHMARK(BM_RandomRow)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The next row each time: scrolling down line by line through the whole journal.
void BM_ScrollRow(benchmark::State& state)
{
    const Loaded loaded(state.range(0));
    std::size_t row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded.index->row(row));
        benchmark::DoNotOptimize(loaded.index->lineBreak(row));
        row = row + 1 == loaded.index->rowCount() ? 0 : row + 1;
    }
}
BENCHMARK(BM_ScrollRow)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The row holding a byte offset anywhere: where a search hit lands.
void BM_RowAt(benchmark::State& state)
{
    const Loaded loaded(state.range(0));
    std::mt19937_64 random(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.index->rowAt(random() % loaded.index->textEnd()));
}
BENCHMARK(BM_RowAt)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
