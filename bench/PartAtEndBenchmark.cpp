// The search for a part of an entry at the journal's end, which the next command runs after
// a save cut short once other lines came in between, and the Save that follows a "Disk Full"
// once the journal changed, and the search for a part that an edit before it moved. Its worst
// cases are a note of lines that begin like its own entry (a pasted log of journal lines),
// saved before in another version, and a note made of the journal's own lines: every line of
// both is a place to look at.
#include "journal/base/FileDescriptor.h"
#include "journal/store/EntryPieces.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

const std::string prefix = "2012-6-15(friday)9:5  ";

// An entry of `lines` lines like entries, every hundredth one (and the last) with `mark`.
std::string logEntry(std::int64_t lines, char mark)
{
    std::string entry;
    for (std::int64_t line = 1; line <= lines; ++line)
        entry += prefix + (line % 100 == 0 || line == lines ? mark : 'Q') + "\r\n";
    return entry;
}

// Times the search for `entry` at the end of `journal`, which must find it at `expected`.
void timeSearch(benchmark::State& state, const std::string& journal, const std::string& entry, off_t expected)
{
    const auto path = std::filesystem::temp_directory_path() / "quillomat-bench-part-at-end.txt";
    std::ofstream(path, std::ios::binary) << journal;
    const journal::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const auto size = static_cast<off_t>(journal.size());
    const journal::entry_pieces::EntryReader read
        = [&](std::uint64_t offset, char* buffer, std::size_t count) {
              return entry.copy(buffer, count, std::min<std::size_t>(offset, entry.size()));
          };
    for (auto _ : state) {
        const auto found = journal::entry_pieces::partAtEnd(file.get(),
            size - static_cast<off_t>(entry.size()) + 1, 1, read, [](std::uint64_t) { return true; });
        if (found != expected)
            throw std::logic_error("the part was not found where it is");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(entry.size()));
}

// An earlier entry of as many lines, then a fifth of the entry and a few bytes.
void BM_PartAtEnd(benchmark::State& state)
{
    const std::string earlier = logEntry(state.range(0), 'R');
    const std::string entry = logEntry(state.range(0) + 1, 'Q');
    const std::string part = entry.substr(0, entry.size() / 5 + 7);
    const std::string journal = "an old line\r\n" + earlier + part;
    timeSearch(state, journal, entry, static_cast<off_t>(journal.size() - part.size()));
}
// 200 000 and 400 000 lines: 5 and 10 MB entries.
BENCHMARK(BM_PartAtEnd)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

// A note made of the journal's own lines, half of it at the journal's end but one byte of that
// half changed 8 KB before the end: every line start holds the entry's first bytes up to that
// byte, so comparing each candidate in turn reads the half once for every line.
void BM_PartAtEndOfTheJournalsOwnLines(benchmark::State& state)
{
    const std::string line = prefix + std::string(41, 'x') + "\n";
    std::string entry;
    while (entry.size() < static_cast<std::size_t>(state.range(0)))
        entry += line;
    std::string journal = "title\n" + entry + entry.substr(0, entry.size() / 2);
    const std::size_t changed = journal.size() - 8192;
    journal[changed] = 'y';
    timeSearch(state, journal, entry, static_cast<off_t>(journal.find('\n', changed) + 1));
}
// 2 and 10 MB notes.
BENCHMARK(BM_PartAtEndOfTheJournalsOwnLines)->Arg(2 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
