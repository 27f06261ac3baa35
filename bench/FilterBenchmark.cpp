// Only the matching entries over the generated 1 GB journal in the page cache, without Qt: the
// work the find thread does for Alt+O. The time to the first screen of entries (what the view
// shows within the first batch), the time to the whole filter, and the memory the entries shown
// hold, for a word in about a third of the entries, a phrase in a few of them, and a word in
// none.
#include "bench/GeneratedJournal.h"
#include "journal/base/SystemCalls.h"
#include "journal/read/FileBytes.h"
#include "journal/read/JournalLines.h"
#include "journal/search/FilteredRows.h"
#include "journal/search/JournalSearch.h"
#include "journal/search/MatchingEntries.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t gigabyte = std::int64_t { 1 } << 30;
// What the find thread searches between looks at its stop token (see EntryFilter).
constexpr std::uint64_t firstStepBytes = std::uint64_t { 64 } << 10;
constexpr std::uint64_t stepBytes = std::uint64_t { 4 } << 20;
// A screen's worth of entries.
constexpr std::size_t screenEntries = 40;

const journal::FileBytes& journalBytes()
{
    static const auto bytes = [] {
        const auto file = GeneratedJournal::directory(gigabyte) / "MyNotes.txt";
        journal::FileDescriptor fd = journal::sys::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const auto length = static_cast<std::uint64_t>(journal::sys::fstat(fd.get()).st_size);
        auto source = std::make_unique<journal::FileBytes>(std::move(fd), length);
        // Read through once: the figures are those of a journal in the page cache.
        std::vector<char> buffer(std::size_t { 1 } << 20);
        for (std::uint64_t at = 0; at < length; at += buffer.size())
            source->readAt(at, buffer.data(), buffer.size());
        return source;
    }();
    return *bytes;
}

const char* const queries[] = { "plumber", "train tickets", "Zanzibar" };

void BM_FilterFirstScreen(benchmark::State& state)
{
    const journal::FileBytes& bytes = journalBytes();
    const journal::JournalSearch search(queries[state.range(0)], false);
    std::size_t found = 0;
    for (auto _ : state) {
        journal::MatchingEntries entries(search, bytes.length(), true);
        std::vector<journal::MatchingEntries::Entry> batch;
        for (std::uint64_t step = firstStepBytes;
             batch.size() < screenEntries && !entries.step(bytes, step, batch);
             step = std::min(step * 2, stepBytes)) { }
        found = batch.size();
        benchmark::DoNotOptimize(batch.data());
    }
    state.SetLabel(queries[state.range(0)]);
    state.counters["entries"] = static_cast<double>(found);
}
BENCHMARK(BM_FilterFirstScreen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_FilterWhole(benchmark::State& state)
{
    const journal::FileBytes& bytes = journalBytes();
    const journal::JournalSearch search(queries[state.range(0)], false);
    std::size_t count = 0;
    std::size_t memory = 0;
    for (auto _ : state) {
        // The entries kept as the view keeps them; their rows are read only when shown.
        journal::FilteredRows rows(std::make_shared<journal::JournalLines>());
        journal::MatchingEntries entries(search, bytes.length(), true);
        std::vector<journal::MatchingEntries::Entry> found;
        for (bool done = false; !done;) {
            done = entries.step(bytes, stepBytes, found);
            journal::FilteredRows::Batch batch = rows.batch();
            for (const journal::MatchingEntries::Entry& entry : found)
                batch.add(entry);
            batch.shrink();
            rows.append(std::move(batch));
            found.clear();
        }
        count = rows.entryCount();
        memory = rows.memoryBytes();
    }
    state.SetLabel(queries[state.range(0)]);
    state.counters["entries"] = static_cast<double>(count);
    state.counters["memory_MB"] = static_cast<double>(memory) / (1 << 20);
}
BENCHMARK(BM_FilterWhole)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
