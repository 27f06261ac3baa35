// The search for a part of an entry at the journal's end, against the plain reading of what
// it looks for: the first place from `from` on, at a line's start, from which the journal's
// last bytes, at least `least` of them and as many as `accept` takes, are the entry's first.
#include "journal/store/EntryPieces.h"
#include "journal/base/FileDescriptor.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <optional>
#include <random>
#include <string>

using journal::entry_pieces::partAtEnd;

namespace {

struct Search {
    std::string journal;
    std::string entry;
    off_t from = 0;
    std::uint64_t least = 1;
    std::function<bool(std::uint64_t)> accept = [](std::uint64_t) { return true; };
};

std::optional<off_t> plainly(const Search& search)
{
    const auto size = static_cast<off_t>(search.journal.size());
    for (off_t place = std::max<off_t>(search.from, 0); place < size; ++place) {
        const auto count = static_cast<std::uint64_t>(size - place);
        if ((place == 0 || search.journal[static_cast<std::size_t>(place) - 1] == '\n')
            && count >= std::max<std::uint64_t>(search.least, 1) && count <= search.entry.size()
            && search.journal.compare(static_cast<std::size_t>(place), count, search.entry, 0, count) == 0
            && search.accept(count))
            return place;
    }
    return std::nullopt;
}

std::optional<off_t> found(const Search& search)
{
    writeFileBytes("MyNotes.txt", search.journal);
    const journal::FileDescriptor file(::open("MyNotes.txt", O_RDONLY | O_CLOEXEC));
    const journal::entry_pieces::EntryReader read
        = [&](std::uint64_t offset, char* buffer, std::size_t size) {
              return search.entry.copy(buffer, size, std::min<std::size_t>(offset, search.entry.size()));
          };
    return partAtEnd(file.get(), search.from, search.least, read, search.accept);
}

} // namespace

TEST(EntryPieces, APartAtTheEndIsFoundWhereThePlainReadingFindsIt)
{
    // Journals and entries of a few letters and line breaks, made of the same lines or not,
    // so that many places are candidates and many of them hold the entry's first bytes.
    const ScratchDirectory scratch;
    std::mt19937 random(20121215);
    const auto text = [&](std::size_t size, const char* letters, std::size_t kinds) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes += letters[random() % kinds];
        return bytes;
    };
    int foundSome = 0;
    for (int round = 0; round < 3000; ++round) {
        Search search;
        const std::string line = text(1 + random() % 6, "ab", 2) + "\n";
        std::string repeated;
        while (repeated.size() < 1 + random() % 120)
            repeated += line;
        const std::string noise = text(random() % 40, "ab\n", 3);
        search.entry = round % 3 == 0 ? noise + repeated : repeated + noise;
        const std::size_t cut = random() % (search.entry.size() + 1);
        search.journal
            = text(random() % 30, "ab\n", 3) + (round % 2 ? repeated : "") + search.entry.substr(0, cut);
        if (round % 5 == 0 && !search.journal.empty())
            search.journal[random() % search.journal.size()] ^= 1;
        search.from = static_cast<off_t>(random() % (search.journal.size() + 1)) - 3;
        search.least = random() % 4;
        if (round % 4 == 0) {
            const std::uint64_t odd = random() % 2;
            search.accept = [odd](std::uint64_t count) { return count % 2 == odd; };
        }
        const std::optional<off_t> expected = plainly(search);
        foundSome += expected.has_value();
        ASSERT_EQ(found(search), expected) << "round " << round;
    }
    // The cases must hold parts to find, not only journals without any.
    EXPECT_GT(foundSome, 1000);
}

TEST(EntryPieces, ANoteOfTheJournalsOwnLinesIsFoundOnlyAfterTheByteThatDiffers)
{
    // Every line start of the journal's end begins like the entry, but the part differs from
    // the entry 8 KB before its end: only the lines after that byte hold the entry's first.
    const ScratchDirectory scratch;
    const std::string line = "2012-6-15(friday)9:5  " + std::string(40, 'x') + "\n";
    std::string lines;
    while (lines.size() < (256 << 10))
        lines += line;
    Search search;
    search.entry = lines + lines;
    search.journal = "title\n" + lines + lines.substr(0, lines.size() / 2);
    const std::size_t changed = search.journal.size() - 8192;
    search.journal[changed] = 'y';
    search.from = static_cast<off_t>(search.journal.size() - search.entry.size() + 1);
    EXPECT_EQ(found(search), static_cast<off_t>(search.journal.find('\n', changed) + 1));
    search.journal[search.journal.size() - 8192] = 'x';
    EXPECT_EQ(found(search), static_cast<off_t>(search.journal.size() - lines.size() / 2 - lines.size()));
}
