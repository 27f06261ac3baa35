// Saves interrupted the ways a desktop interrupts them, made real: SIGKILL at random points of
// saves from 1 KB to 10 MB, a logout's SIGTERM, SIGHUP and SIGINT, a power cut that drops
// what had not been synced, a failed save while another program appends with ">>", and a
// failed save on an append-only journal. On tmpfs (/dev/shm) and on the file system of the
// temporary directory (ext4 on the machines we test on).
#include "journal/base/FileDescriptor.h"
#include "journal/base/JournalError.h"
#include "journal/store/IntentRecord.h"
#include "journal/store/JournalFile.h"
#include "journal/store/StartStamp.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RecordPath.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

using journal::JournalFile;

namespace {

const std::string old = "2012-6-15(friday)9:5  old entry\r\n";

// Under AddressSanitizer every fork and every byte costs several times more; that run looks
// for memory errors, so a quarter of the kills is enough there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int repetitionDivisor = 4;
#else
constexpr int repetitionDivisor = 1;
#endif
const std::string prefix = "2012-6-15(friday)9:5  ";

// A note of about `size` bytes in lines of 80, numbered so that any misplaced part shows.
std::string noteOf(std::size_t size, int seed)
{
    std::string note;
    note.reserve(size + 100);
    for (int line = 0; note.size() < size; ++line) {
        const std::string head = std::to_string(seed) + ":" + std::to_string(line) + " ";
        note += head + std::string(78 - head.size(), static_cast<char>('a' + line % 26)) + "\r\n";
    }
    note.resize(size);
    return note;
}

std::string entryOf(const std::string& note) { return prefix + note + "\r\n"; }

void save(const std::string& note) { JournalFile::openForAppend().appendEntry({ prefix, note, "\r\n" }); }

// Scratch directories on a given file system: ScratchDirectory makes them under TMPDIR.
class ScratchOn {
public:
    explicit ScratchOn(const std::string& base)
    {
        const char* saved = std::getenv("TMPDIR");
        if (saved)
            saved_ = saved;
        ::setenv("TMPDIR", base.c_str(), 1);
        scratch_.emplace();
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
    std::optional<ScratchDirectory> scratch_;
};

struct FileSystem {
    const char* name;
    std::string base;
};

std::vector<FileSystem> fileSystems()
{
    std::vector<FileSystem> systems;
    if (std::filesystem::is_directory("/dev/shm"))
        systems.push_back({ "tmpfs", "/dev/shm" });
    systems.push_back({ "temporary directory", std::filesystem::temp_directory_path().string() });
    return systems;
}

pid_t forkSaver(const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            std::_Exit(3);
        }
        std::_Exit(0);
    }
    return child;
}

TEST(SaveInterruption, AKillAtAnyPointLeavesAnEntryTheNextCommandMakesWholeOrAbsent)
{
    struct Size {
        std::size_t bytes;
        int tries;
    };
    const Size sizes[] = { { 1024, 40 }, { 8192, 40 }, { 32768, 40 }, { 1 << 20, 30 }, { 10 << 20, 12 } };
    std::mt19937 random(20120615);
    for (const FileSystem& system : fileSystems()) {
        for (const Size& size : sizes) {
            const std::string note = noteOf(size.bytes, static_cast<int>(size.bytes));
            const std::string entry = entryOf(note);
            // How long one save takes here, so that the kills fall all over it.
            std::chrono::nanoseconds saveTime {};
            {
                const ScratchOn scratch(system.base);
                writeFileBytes("MyNotes.txt", old);
                const auto started = std::chrono::steady_clock::now();
                save(note);
                saveTime = std::chrono::steady_clock::now() - started;
            }
            std::uniform_int_distribution<long> delay(
                0, std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count() * 6 / 5);
            int tornBeforeRepair = 0, completed = 0, absent = 0;
            const int tries = std::max(1, size.tries / repetitionDivisor);
            for (int attempt = 0; attempt < tries; ++attempt) {
                const ScratchOn scratch(system.base);
                writeFileBytes("MyNotes.txt", old);
                const pid_t saver = forkSaver([&] { save(note); });
                // From the moment the save shows, so that the time a child takes to start
                // does not push the kills to the front: every other kill from its record's
                // appearance, over the whole save; the rest from the first appended byte, over
                // the first sixteenth of the save's time, while the entry is being written.
                const bool fromAppend = attempt % 2 == 1;
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                const auto started = [&] {
                    struct stat status { };
                    const bool grown = ::stat("MyNotes.txt", &status) == 0
                        && status.st_size > static_cast<off_t>(old.size());
                    return grown || (!fromAppend && hasPendingRecord());
                };
                while (!started() && std::chrono::steady_clock::now() < giveUp)
                    ;
                const long wait = delay(random);
                std::this_thread::sleep_for(std::chrono::microseconds(fromAppend ? wait / 16 : wait));
                ::kill(saver, SIGKILL);
                ::waitpid(saver, nullptr, 0);
                const std::string left = fileBytes("MyNotes.txt");
                if (left != old && left != old + entry)
                    ++tornBeforeRepair;

                // The next command, here a view, repairs before anything else; then a save
                // must start on a line of its own.
                JournalFile::openForReading();
                const std::string repaired = fileBytes("MyNotes.txt");
                ASSERT_TRUE(repaired == old || repaired == old + entry)
                    << system.name << ", " << size.bytes << " bytes, attempt " << attempt << ": "
                    << repaired.size() << " bytes after the repair";
                (repaired == old ? absent : completed)++;
                ASSERT_FALSE(hasPendingRecord());
                save("next");
                ASSERT_EQ(fileBytes("MyNotes.txt"), repaired + entryOf("next"));
            }
            std::printf("%s, %zu bytes: %d kills, %d left a torn entry, repaired: %d completed, %d absent\n",
                system.name, size.bytes, tries, tornBeforeRepair, completed, absent);
        }
    }
}

TEST(SaveInterruption, ALogoutsSignalsTakeEffectOnlyOnceTheSaveIsOnTheDisk)
{
    const std::string note = noteOf(4 << 20, 7);
    const std::string entry = entryOf(note);
    const int signals[] = { SIGTERM, SIGHUP, SIGINT };
    std::mt19937 random(4);
    std::uniform_int_distribution<int> delay(0, 150000);
    int duringASave = 0;
    for (int attempt = 0; attempt < 15; ++attempt) {
        const int signal = signals[attempt % 3];
        const ScratchDirectory scratch;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t saver = forkSaver([&] {
            // The toolkit runs threads of its own; the signal may be handed to any of them.
            std::thread idle([] { ::pause(); });
            idle.detach();
            for (int number = 0;; ++number) {
                save(note);
                if (::write(ends[1], &number, sizeof number) != sizeof number)
                    std::_Exit(1);
            }
        });
        ::close(ends[1]);
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(saver, signal);
        int status = 0;
        ::waitpid(saver, &status, 0);
        int returned = 0;
        for (int number; ::read(ends[0], &number, sizeof number) == sizeof number;)
            returned = number + 1;
        ::close(ends[0]);

        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "attempt " << attempt << ": " << status;
        // No repair here: the journal as the signal left it.
        std::string journal = fileBytes("MyNotes.txt");
        if (journal == "<missing>") // the signal came before the first save began
            journal.clear();
        ASSERT_EQ(journal.size() % entry.size(), 0U)
            << "attempt " << attempt << ": " << journal.size() << " bytes, ending in "
            << journal.substr(journal.size() - std::min<std::size_t>(journal.size(), 40));
        const auto whole = static_cast<int>(journal.size() / entry.size());
        for (int i = 0; i < whole; ++i)
            ASSERT_EQ(journal.compare(static_cast<std::size_t>(i) * entry.size(), entry.size(), entry), 0);
        ASSERT_TRUE(whole == returned || whole == returned + 1)
            << whole << " whole, " << returned << " returned";
        ASSERT_FALSE(hasPendingRecord());
        duringASave += whole == returned + 1;
    }
    std::printf("15 signals: %d arrived during a save that then completed\n", duringASave);
}

TEST(SaveInterruption, APowerCutThatDropsWhatWasNotSyncedIsRepaired)
{
    // What a power cut leaves: the record is synced before the append starts, so either the
    // record is torn and the journal untouched, or the record is whole and any prefix of the
    // appended bytes survived. Made on copies of a real save's journal and record; a copy's
    // record is written for the copy's own file.
    std::mt19937 random(1);
    int tries = 0;
    for (const std::size_t size : { std::size_t(100), std::size_t(5000), std::size_t(1 << 20) }) {
        const std::string note = noteOf(size, 3);
        const std::string entry = entryOf(note);
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", old);
        save(note);
        const std::string synced = fileBytes("MyNotes.txt");
        ASSERT_EQ(synced, old + entry);
        const std::string_view pieces[] = { prefix, note, "\r\n" };
        std::uniform_int_distribution<std::size_t> cut(0, entry.size());
        for (int attempt = 0; attempt < 60; ++attempt, ++tries) {
            std::filesystem::create_directory("copy");
            writeFileBytes("copy/MyNotes.txt", old);
            struct stat status { };
            ASSERT_EQ(::stat("copy/MyNotes.txt", &status), 0);
            journal::IntentRecord::open(status, true)->write(status, old, pieces);
            const std::string record = recordPath("copy/MyNotes.txt");
            if (attempt % 4 == 0) {
                std::uniform_int_distribution<off_t> recordCut(0, std::filesystem::file_size(record) - 1);
                ASSERT_EQ(::truncate(record.c_str(), recordCut(random)), 0);
            } else if (const std::size_t kept = cut(random); kept > 0) {
                std::ofstream journal("copy/MyNotes.txt", std::ios::binary | std::ios::app);
                journal << entry.substr(0, kept);
            }
            std::filesystem::current_path("copy");
            JournalFile::openForAppend();
            const std::string repaired = fileBytes("MyNotes.txt");
            ASSERT_TRUE(attempt % 4 == 0 ? repaired == old : repaired == synced)
                << size << " bytes, attempt " << attempt;
            ASSERT_FALSE(hasPendingRecord());
            std::filesystem::current_path("..");
            std::filesystem::remove_all("copy");
        }
    }
    std::printf("%d power cuts repaired\n", tries);
}

// Runs work in a child whose writes stop at the given file size, failing (not killing).
std::string underFileSizeLimit(rlim_t limit, const std::function<std::string()>& work)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit fileSize { limit, limit };
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        const std::string result = work();
        const ssize_t ignored = ::write(ends[1], result.data(), result.size());
        (void)ignored;
        std::_Exit(0);
    }
    ::close(ends[1]);
    std::string result;
    char buffer[256];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

std::string failureOfSave(const std::string& note)
{
    try {
        save(note);
    } catch (const journal::JournalError& error) {
        return error.what();
    }
    return "no error";
}

TEST(SaveInterruption, AFailedSaveNeverCutsWhatAnotherProgramAppended)
{
    // A journal of 2 MB, so that the record of a 1 MB entry fits under a limit the journal
    // reaches halfway through the entry.
    const std::string journalBefore = old + noteOf(2 << 20, 1);
    const std::string note = noteOf(1 << 20, 2);
    int ours = 0, cutBack = 0;
    for (int run = 0; run < 20; ++run) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", journalBefore);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // As `echo line >>MyNotes.txt` in a loop: no lock, one append each.
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::close(ends[0]);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
            int lines = 0;
            for (; std::chrono::steady_clock::now() < until; ++lines) {
                ::usleep(20000);
                const std::string line = "writer line " + std::to_string(lines) + "\n";
                const int fd = ::open("MyNotes.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    std::_Exit(1);
                ::close(fd);
            }
            if (::write(ends[1], &lines, sizeof lines) != sizeof lines)
                std::_Exit(1);
            std::_Exit(0);
        }
        ::close(ends[1]);
        ::usleep(static_cast<useconds_t>(run * 500));
        EXPECT_EQ(underFileSizeLimit(journalBefore.size() + (512 << 10), [&] { return failureOfSave(note); }),
            "Disk Full");
        int lines = 0;
        ASSERT_EQ(::read(ends[0], &lines, sizeof lines), static_cast<ssize_t>(sizeof lines));
        ::close(ends[0]);
        ::waitpid(writer, nullptr, 0);
        JournalFile::openForReading();

        // Every line the writer appended is there, whole and in order, after the old journal;
        // whatever else is there is a part of our entry that could not be cut back without
        // cutting theirs.
        const std::string journal = fileBytes("MyNotes.txt");
        ASSERT_EQ(journal.compare(0, journalBefore.size(), journalBefore), 0) << "run " << run;
        std::size_t at = journalBefore.size();
        for (int line = 0; line < lines; ++line) {
            const std::string expected = "writer line " + std::to_string(line) + "\n";
            const std::size_t found = journal.find(expected, at);
            ASSERT_NE(found, std::string::npos) << "run " << run << ": writer line " << line << " lost";
            at = found + expected.size();
        }
        std::string theirs;
        for (int line = 0; line < lines; ++line)
            theirs += "writer line " + std::to_string(line) + "\n";
        (journal == journalBefore + theirs ? cutBack : ours)++;
    }
    std::printf(
        "20 failed saves beside a >> writer: %d cut back, %d left because the writer appended after them\n",
        cutBack, ours);
}

// Sets or clears the append-only attribute; false when the file system has no such thing.
bool setAppendOnly(const char* name, bool on)
{
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
        && (flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL,
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!done && error != EOPNOTSUPP && error != ENOTTY)
        ADD_FAILURE() << "chattr " << (on ? '+' : '-') << "a: " << std::strerror(error);
    return done;
}

TEST(SaveInterruption, AFailedSaveOnAnAppendOnlyJournalIsNotSwallowedAndTheRetrySavesItOnce)
{
    const std::string journalBefore = old + noteOf(64 << 10, 1);
    const std::string note = noteOf(4000, 2);
    for (const FileSystem& system : fileSystems()) {
        const ScratchOn scratch(system.base);
        writeFileBytes("MyNotes.txt", journalBefore);
        if (!setAppendOnly("MyNotes.txt", true)) {
            std::printf(
                "%s: no append-only attribute here (chattr +a not supported), skipped\n", system.name);
            continue;
        }
        // The write stops 100 bytes into the entry; the cut back is refused (EPERM).
        EXPECT_EQ(
            underFileSizeLimit(journalBefore.size() + 100, [&] { return failureOfSave(note); }), "Disk Full")
            << system.name;
        EXPECT_EQ(fileBytes("MyNotes.txt").size(), journalBefore.size() + 100) << system.name;
        EXPECT_TRUE(hasPendingRecord()) << system.name;
        // A view cannot cut either, and shows the journal as it stands.
        JournalFile::openForReading();
        EXPECT_EQ(fileBytes("MyNotes.txt").size(), journalBefore.size() + 100) << system.name;
        EXPECT_TRUE(hasPendingRecord()) << system.name;
        // The user, told "Disk Full", saves the same note again: it is there once.
        save(note);
        EXPECT_EQ(fileBytes("MyNotes.txt"), journalBefore + entryOf(note)) << system.name;
        EXPECT_FALSE(hasPendingRecord()) << system.name;
        setAppendOnly("MyNotes.txt", false);
    }
}

} // namespace
