// Moves by entry and day and a go-to-date over a loaded 1 GB journal, without Qt: the work
// that Alt+Down, Alt+PageDown and Ctrl+G add to a paint. One journal with ordered stamps and
// a note of 100,000 lines in its middle, made here; the generated one of bench_quillomat,
// whose stamps are in no order.
#include "bench/GeneratedJournal.h"
#include "journal/base/SystemCalls.h"
#include "journal/read/FileBytes.h"
#include "journal/read/JournalEntries.h"
#include "journal/read/JournalIndex.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr std::int64_t gigabyte = std::int64_t { 1 } << 30;

// Entries a few minutes apart over the years, a few per day, and one note of 100,000 lines
// halfway.
std::filesystem::path orderedJournal()
{
    const auto directory = std::filesystem::temp_directory_path() / "quillomat-bench-entries-ordered";
    const auto file = directory / "MyNotes.txt";
    // A file left shorter than 1 GB by an interrupted run is written again from the start. A full
    // one is reused, so a change to the text made below shows only once the old file is deleted.
    if (std::filesystem::exists(file)
        && static_cast<std::int64_t>(std::filesystem::file_size(file)) >= gigabyte)
        return file;
    std::filesystem::create_directories(directory);
    std::ofstream out(file, std::ios::binary);
    std::string text;
    std::int64_t written = 0;
    int year = 1000;
    int month = 1;
    int day = 1;
    int minute = 0;
    std::uint32_t random = 7;
    // The comma steps the generator first, then yields bits 16 to 30 of the new state, 0 to 32767.
    // The fixed seed gives the same journal in each run.
    const auto next = [&random] { return random = random * 1103515245 + 12345, (random >> 16) & 0x7fff; };
    bool longNote = false;
    while (written < gigabyte) {
        // Steps of 1 to 200 minutes keep the stamps rising. What runs past midnight is dropped:
        // 23:50 plus 30 minutes becomes 0:00 of the next day. Ending each month at day 28 keeps
        // every date valid without a table of month lengths.
        minute += 1 + static_cast<int>(next() % 200);
        if (minute >= 24 * 60) {
            minute = 0;
            if (++day > 28) {
                day = 1;
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
            }
        }
        text = std::to_string(year) + '-' + std::to_string(month) + '-' + std::to_string(day) + "(monday)"
            + std::to_string(minute / 60) + ':' + std::to_string(minute % 60)
            + "  buy milk and call the plumber";
        for (unsigned words = next() % 12; words > 0; --words)
            text += " about the tap";
        text += "\r\n";
        // These lines carry no stamp, so they belong to the entry just begun: 100,000 lines of 23
        // bytes, about 2.3 MB. The flag keeps it to one such note.
        if (!longNote && written > gigabyte / 2) {
            longNote = true;
            for (int line = 0; line < 100000; ++line)
                text += "a line of a long note\r\n";
        }
        out << text;
        written += static_cast<std::int64_t>(text.size());
    }
    return file;
}

std::unique_ptr<journal::JournalIndex> loadedIndex(const std::filesystem::path& file)
{
    journal::FileDescriptor fd = journal::sys::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const auto length = static_cast<std::uint64_t>(journal::sys::fstat(fd.get()).st_size);
    // The length had to be read before this move: from here FileBytes owns the descriptor, and the
    // index owns FileBytes.
    auto index = std::make_unique<journal::JournalIndex>(
        std::make_unique<journal::FileBytes>(std::move(fd), length));
    // loadSome returns true once the journal is read to its end, so the index handed out is
    // complete.
    while (!index->loadSome(journal::JournalIndex::sliceBytes)) { }
    return index;
}

const journal::JournalIndex& ordered()
{
    // Loaded at the first call and kept until the program ends, so the benchmarks share one index.
    // They ask for it outside their timed loops, which keeps the load out of their figures.
    static const auto index = loadedIndex(orderedJournal());
    return *index;
}

const journal::JournalIndex& unordered()
{
    static const auto index = loadedIndex(GeneratedJournal::directory(gigabyte) / "MyNotes.txt");
    return *index;
}

void BM_LoadWithEntries(benchmark::State& state)
{
    const auto file = orderedJournal();
    // The file is made before the loop; each pass times building a whole index and freeing it
    // again.
    for (auto _ : state)
        benchmark::DoNotOptimize(loadedIndex(file)->rowCount());
    state.counters["entry blocks MB"]
        = static_cast<double>(ordered().entryBlocks().memoryBytes()) / (1 << 20);
}
BENCHMARK(BM_LoadWithEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

// From a random row anywhere, the next entry (or day) and its row read, as a paint reads it.
template <bool byDay> void BM_Move(benchmark::State& state)
{
    const journal::JournalIndex& index = ordered();
    const journal::JournalEntries entries(index);
    std::mt19937_64 random(1);
    for (auto _ : state) {
        const std::size_t from = random() % index.rowCount();
        const auto to = byDay ? entries.nextDay(from) : entries.nextEntry(from);
        // From the last entry or day there is nowhere to move, and an empty string takes the row's
        // place.
        benchmark::DoNotOptimize(to ? index.row(*to) : std::string());
    }
}
BENCHMARK(BM_Move<false>)->Name("BM_NextEntry")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Move<true>)->Name("BM_NextDay")->Unit(benchmark::kMicrosecond);

// Over the note of 100,000 lines: from its entry to the next, and back.
void BM_AcrossTheLongNote(benchmark::State& state)
{
    const journal::JournalIndex& index = ordered();
    const journal::JournalEntries entries(index);
    std::size_t start = 0;
    // The note begins at half the bytes, not exactly half the rows, so the scan starts 200,000
    // rows early. Only the note's stamped row is more than 100,000 rows from the next entry:
    // 100,001, while the row below it is exactly 100,000 away.
    for (std::size_t row = index.rowCount() / 2 - 200000; row < index.rowCount(); ++row) {
        const auto next = entries.nextEntry(row);
        if (next && *next - row > 100000) {
            start = row;
            break;
        }
    }
    for (auto _ : state) {
        const auto next = entries.nextEntry(start);
        benchmark::DoNotOptimize(entries.previousEntry(*next));
    }
}
BENCHMARK(BM_AcrossTheLongNote)->Unit(benchmark::kMicrosecond);

template <bool inOrder> void BM_GoToDate(benchmark::State& state)
{
    const journal::JournalIndex& index = inOrder ? ordered() : unordered();
    const journal::JournalEntries entries(index);
    std::mt19937_64 random(2);
    for (auto _ : state) {
        // Dates are drawn from years the journal holds: 1000 to 1299 in the ordered one, 2024
        // alone in the generated one. Braces evaluate left to right, so the fixed seed gives the
        // same dates in each run.
        const journal::StampTime date { inOrder ? 1000 + static_cast<int>(random() % 300) : 2024,
            1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28), 0, 0 };
        benchmark::DoNotOptimize(entries.firstOnOrAfter(date));
    }
    // Reports what the index itself found, which shows whether the intended case was measured.
    state.counters["ordered"] = index.entryBlocks().ordered() ? 1 : 0;
}
BENCHMARK(BM_GoToDate<true>)->Name("BM_GoToDateOrdered")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoToDate<false>)->Name("BM_GoToDateUnordered")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
