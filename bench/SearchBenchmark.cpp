// Find in the journal against generated journals of 100 MB and 1 GB of typical entries, read
// through pread as the view reads the file. The journals are made once under the temporary
// directory and reused by later runs; each is read through once first, so that the figures
// are those of a journal in the page cache.
#include "journal/base/FileDescriptor.h"
#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"
#include "journal/read/ByteSource.h"
#include "journal/search/JournalSearch.h"
#include "journal/search/MatchCounter.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr std::uint64_t megabyte = std::uint64_t { 1 } << 20;

// The word searched for near the end: it appears once, in the last few entries.
constexpr const char* rareWord = "Zanzibar";

// The journal file read on demand, as the view will read it.
class PreadBytes final : public journal::ByteSource {
public:
    explicit PreadBytes(const std::filesystem::path& file)
        : fd_(journal::sys::open(file.c_str(), O_RDONLY | O_CLOEXEC))
        , size_(static_cast<std::uint64_t>(journal::sys::fstat(fd_.get()).st_size))
    {
    }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const override
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got
                = ::pread(fd_.get(), buffer + done, size - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw journal::JournalError::fromErrno("pread", errno);
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    std::uint64_t size() const noexcept { return size_; }

private:
    journal::FileDescriptor fd_;
    std::uint64_t size_;
};

// Entry lines of the shape people write, about 60 to 120 bytes: a stamp and a note in
// mixed case with now and then an accented word. The rare word goes in near the end.
void writeJournal(const std::filesystem::path& file, std::uint64_t bytes)
{
    static const char* const words[] = { "buy", "milk", "Call", "the", "plumber", "about", "THE", "tap",
        "Meeting", "moved", "to", "Tuesday", "remember", "birthday", "present", "for", "Anna", "book",
        "train", "tickets", "idea:", "The", "journal", "view", "faster", "née", "café", "Crème", "€12",
        "weather", "other", "Kettle", "ÉCOLE", "Ωmega" };
    static const char* const days[]
        = { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday" };
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string chunk;
    std::uint64_t written = 0;
    std::uint32_t random = 12345;
    const auto next = [&random] { return random = random * 1103515245 + 12345, (random >> 16) & 0x7fff; };
    bool rarePlaced = false;
    while (written + chunk.size() < bytes) {
        chunk += "2012-" + std::to_string(1 + next() % 12) + "-" + std::to_string(1 + next() % 28) + "("
            + days[next() % 7] + ")" + std::to_string(next() % 24) + ":" + std::to_string(next() % 60) + "  ";
        if (!rarePlaced && written + chunk.size() + 4096 > bytes) {
            chunk += "flight to ";
            chunk += rareWord;
            chunk += ' ';
            rarePlaced = true;
        }
        const unsigned count = 6 + next() % 12;
        for (unsigned i = 0; i < count; ++i) {
            chunk += words[next() % std::size(words)];
            chunk += i + 1 == count ? "\r\n" : " ";
        }
        if (chunk.size() > 4 * megabyte) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written += chunk.size();
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

// The journal of about the given size, made if missing and read once into the page cache.
const PreadBytes& journalOf(std::uint64_t megabytes)
{
    static std::map<std::uint64_t, std::unique_ptr<PreadBytes>> journals;
    auto& journal = journals[megabytes];
    if (!journal) {
        const auto file = std::filesystem::temp_directory_path()
            / ("quillomat-search-bench-" + std::to_string(megabytes) + "MB.txt");
        if (!std::filesystem::exists(file) || std::filesystem::file_size(file) < megabytes * megabyte)
            writeJournal(file, megabytes * megabyte);
        journal = std::make_unique<PreadBytes>(file);
        std::string block(4 * megabyte, '\0');
        for (std::uint64_t offset = 0; offset < journal->size(); offset += block.size())
            journal->readAt(offset, block.data(), block.size());
    }
    return *journal;
}

// The find bar's toggles: 0 as before (diacritics match), 1 whole words, 2 diacritics left out.
journal::JournalSearch::Options optionsOf(const benchmark::State& state)
{
    const bool matchCase = state.range(1) != 0;
    switch (state.range(2)) {
    case 1:
        return { matchCase, true, true };
    case 2:
        return { matchCase, false, false };
    default:
        return { matchCase, false, true };
    }
}

// Typing a word: the first match from the top, which lies near the end.
void firstMatchNearTheEnd(benchmark::State& state)
{
    const auto& journal = journalOf(static_cast<std::uint64_t>(state.range(0)));
    const bool matchCase = state.range(1) != 0;
    const journal::JournalSearch search(matchCase ? rareWord : "zANZIBAR", optionsOf(state));
    for (auto _ : state) {
        const auto found = search.findForward(journal, journal.size(), 0);
        if (!found || journal.size() - found->offset > 8192)
            state.SkipWithError("the word near the end was not found there");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.size()));
}

// "1 of 120": every match of a frequent word, counted in slices as the window will.
void countFrequentWord(benchmark::State& state)
{
    const auto& journal = journalOf(static_cast<std::uint64_t>(state.range(0)));
    const journal::JournalSearch search("the", optionsOf(state));
    std::uint64_t matches = 0;
    for (auto _ : state) {
        journal::MatchCounter counter(search, journal.size());
        while (!counter.step(journal, 16 * megabyte)) { }
        matches = counter.count();
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.size()));
}

// The scroll bar's ticks: the first match in each of 2048 ranges, in 64 KB blocks as the
// view's marks read them; "the" matches about every 60 bytes, "Zanzibar" once.
void matchMarks(benchmark::State& state)
{
    const auto& journal = journalOf(static_cast<std::uint64_t>(state.range(0)));
    const journal::JournalSearch search(state.range(1) != 0 ? "the" : rareWord, false, 64 * 1024);
    std::size_t ticks = 0;
    for (auto _ : state)
        ticks = search.firstMatchPerRange(journal, journal.size(), 2048).size();
    state.counters["ticks"] = static_cast<double>(ticks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.size()));
}

} // namespace

BENCHMARK(firstMatchNearTheEnd)
    ->ArgNames({ "MB", "matchCase", "toggles" })
    ->ArgsProduct({ { 100, 1024 }, { 1, 0 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);
BENCHMARK(countFrequentWord)
    ->ArgNames({ "MB", "matchCase", "toggles" })
    ->ArgsProduct({ { 1024 }, { 1, 0 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK(matchMarks)
    ->ArgNames({ "MB", "frequent" })
    ->ArgsProduct({ { 1024 }, { 1, 0 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
