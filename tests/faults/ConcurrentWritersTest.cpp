// Several processes saving into one journal at once, through the same calls the Save
// command makes: every entry ends up there exactly once and whole; an attempt that met the
// lock failed with "Access denied" and wrote nothing.
#include "journal/base/JournalError.h"
#include "journal/store/JournalFile.h"
#include "journal/store/StartStamp.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

namespace {

const auto stamp = journal::StartStamp::fromLocalTime([] {
    std::tm t {};
    t.tm_year = 112, t.tm_mon = 5, t.tm_mday = 15, t.tm_wday = 5, t.tm_hour = 9, t.tm_min = 5;
    return t;
}());

// Notes of different lengths, some of several lines, each naming its writer and number.
std::string noteOf(int writer, int number)
{
    std::string note = "writer " + std::to_string(writer) + " note " + std::to_string(number);
    note += std::string(static_cast<std::size_t>((writer * 37 + number * 11) % 300), 'x');
    if (number % 5 == 0)
        note += "\r\nsecond line of " + std::to_string(number);
    return note;
}

struct Tally {
    int saved = 0;
    int denied = 0;
};

// The Save command's journal steps, retried while another writer holds the lock.
Tally saveAll(int writer, int count)
{
    Tally tally;
    for (int number = 0; number < count;) {
        try {
            auto file = journal::JournalFile::openForAppend();
            file.appendEntry(stamp.entryFor(noteOf(writer, number)));
            ++tally.saved;
            ++number;
        } catch (const journal::JournalError& error) {
            if (std::string(error.what()) != "Access denied")
                std::_Exit(10);
            ++tally.denied;
            ::usleep(50); // as a person would retry: not in a tight loop
        }
    }
    return tally;
}

class ConcurrentWriters : public testing::TestWithParam<int> { };

TEST_P(ConcurrentWriters, EveryEntryIsThereOnceAndWhole)
{
    const ScratchDirectory scratch;
    const int writers = GetParam();
    const int perWriter = 150;
    std::vector<std::pair<pid_t, int>> children;
    for (int writer = 0; writer < writers; ++writer) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            const Tally tally = saveAll(writer, perWriter);
            const ssize_t ignored = ::write(ends[1], &tally, sizeof tally);
            (void)ignored;
            std::_Exit(0);
        }
        ::close(ends[1]);
        children.emplace_back(child, ends[0]);
    }
    Tally total;
    for (const auto& [child, pipe] : children) {
        Tally tally;
        ASSERT_EQ(::read(pipe, &tally, sizeof tally), static_cast<ssize_t>(sizeof tally));
        ::close(pipe);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        total.saved += tally.saved;
        total.denied += tally.denied;
    }
    std::printf("%d writers: %d saves, %d attempts met the lock\n", writers, total.saved, total.denied);
    EXPECT_EQ(total.saved, writers * perWriter);

    // Cut the journal back into entries; each must be one of ours, and each of ours there once.
    std::string rest = fileBytes("MyNotes.txt");
    std::map<std::string, int> seen;
    const std::string prefix = stamp.prefix();
    while (!rest.empty()) {
        ASSERT_EQ(rest.compare(0, prefix.size(), prefix), 0) << "an entry does not start with the stamp";
        std::size_t end = rest.find("\r\n" + prefix, prefix.size());
        end = end == std::string::npos ? rest.size() : end + 2;
        ++seen[rest.substr(0, end)];
        rest.erase(0, end);
    }
    std::size_t expected = 0;
    for (int writer = 0; writer < writers; ++writer) {
        for (int number = 0; number < perWriter; ++number, ++expected)
            EXPECT_EQ(seen[stamp.entryFor(noteOf(writer, number))], 1) << writer << " " << number;
    }
    EXPECT_EQ(seen.size(), expected);
}

INSTANTIATE_TEST_SUITE_P(TwoAndEight, ConcurrentWriters, testing::Values(2, 8));

} // namespace
