// A save attacked as another local user, a crash and a fault injector would: a ">>" writer
// during a repair, a failed sync while another program holds the journal, a power cut on a
// real ext4 after a finished save, links and files planted along the path and beside the
// journal, hard links, a repair of a 100 MB entry under a memory limit, a pending record on a
// full file system, a directory the user cannot write and a file system without free inodes.
#include "journal/base/JournalError.h"
#include "journal/store/IntentRecord.h"
#include "journal/store/JournalFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RecordPath.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using journal::JournalFile;
namespace fs = std::filesystem;

namespace {

#ifndef EXT4_IOC_SHUTDOWN
#define EXT4_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif
// A shutdown that drops what the file system's log has not yet written: a power cut.
constexpr __u32 shutdownWithoutLogFlush = 2;

const std::string old = "2012-6-15(friday)9:5  old entry\r\n";
const std::string prefix = "2012-6-15(friday)9:5  ";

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
void view() { JournalFile::openForReading(); }

// Runs work in a child under a resource limit; returns what it returned.
std::string underLimit(int resource, rlim_t limit, const std::function<std::string()>& work)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound { limit, limit };
        ::setrlimit(resource, &bound);
        std::string result;
        try {
            result = work();
        } catch (const std::bad_alloc&) {
            result = "out of memory";
        }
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
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "child died";
    return result;
}

std::string failureOfSave(const std::string& note)
{
    return failureOf([&] { save(note); });
}

std::uintmax_t sizeOf(const char* name)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(name, error);
    return error ? 0 : size;
}

// The output of a command line, run by the shell.
std::string outputOf(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// Kills a save of `note` in a child once the journal has grown past `from` bytes.
void killSaveMidway(const std::string& note, std::uintmax_t from)
{
    const pid_t saver = ::fork();
    if (saver == 0) {
        try {
            save(note);
        } catch (...) {
        }
        std::_Exit(0);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sizeOf("MyNotes.txt") <= from && std::chrono::steady_clock::now() < giveUp)
        ;
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
}

// A window run by the shell (`journal_tool retry`): it saves, reports, and saves again when told.
class RetryingWindow {
public:
    explicit RetryingWindow(const std::string& command)
    {
        int input[2];
        int output[2];
        // Close-on-exec, so that the window sees the end of its input when this object goes.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        toWindow_ = input[1];
        fromWindow_ = output[0];
    }
    ~RetryingWindow()
    {
        ::close(toWindow_);
        ::close(fromWindow_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    RetryingWindow(const RetryingWindow&) = delete;
    RetryingWindow& operator=(const RetryingWindow&) = delete;

    // What the window reported for its last save.
    std::string report()
    {
        std::string line;
        char c = 0;
        while (::read(fromWindow_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    void pressSaveAgain() { (void)!::write(toWindow_, "\n", 1); }
    // Save again under the first save's file-size limit, or with `added` added to the note.
    void pressSaveAgain(const std::string& line)
    {
        const std::string withEnd = line + "\n";
        (void)!::write(toWindow_, withEnd.data(), withEnd.size());
    }

private:
    pid_t pid_ = -1;
    int toWindow_ = -1;
    int fromWindow_ = -1;
};

// A tmpfs mounted for the test's lifetime; isMounted() false where mounts are not allowed.
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& where, const std::string& options)
        : where_(where)
    {
        fs::create_directory(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool isMounted() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

TEST(SaveAttack, ARepairNeverCutsWhatAGreaterThanGreaterThanWriterAppendsMeanwhile)
{
    // A save fails halfway while another program has the journal open, so its bytes stay
    // pending; then views repair while a writer appends lines without locking. The journal is
    // bigger than the note, so that the record fits under the limit the journal reaches.
    const std::string journalBefore = old + noteOf(4 << 20, 2);
    const std::string note = noteOf(2 << 20, 1);
    for (int run = 0; run < 6; ++run) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", journalBefore);
        // Another program holds the journal open for writing, as `exec 3>>MyNotes.txt` does.
        const int holder = ::open("MyNotes.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_EQ(
            underLimit(RLIMIT_FSIZE, journalBefore.size() + (1 << 20), [&] { return failureOfSave(note); }),
            "Disk Full");
        ::close(holder);
        const std::string partial = journalBefore + entryOf(note).substr(0, 1 << 20);
        ASSERT_TRUE(fileBytes("MyNotes.txt") == partial) << sizeOf("MyNotes.txt") << " bytes";
        ASSERT_TRUE(hasPendingRecord());

        const pid_t writer = ::fork();
        if (writer == 0) {
            for (int line = 0; line < 200; ++line) {
                const std::string text = "writer line " + std::to_string(line) + "\n";
                const int fd = ::open("MyNotes.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                    std::_Exit(1);
                ::close(fd);
                ::usleep(500);
            }
            std::_Exit(0);
        }
        ::usleep(static_cast<useconds_t>(run * 2000));
        for (int repair = 0; repair < 5; ++repair)
            EXPECT_EQ(failureOf(view), "no error");
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        view();

        std::string theirs;
        for (int line = 0; line < 200; ++line)
            theirs += "writer line " + std::to_string(line) + "\n";
        // Cut back before the first line came, or left where a line followed it: never a line lost.
        const std::string journal = fileBytes("MyNotes.txt");
        EXPECT_TRUE(journal == journalBefore + theirs || journal == partial + theirs)
            << "run " << run << ": " << journal.size() << " bytes";
        EXPECT_FALSE(hasPendingRecord()) << "run " << run;
    }
}

TEST(SaveAttack, AFailedSyncWhileAnotherProgramReadsLeavesTheEntryPendingAndTheRetrySavesItOnce)
{
    // The journal's fsync fails (EIO, injected by strace into the second fsync of the save:
    // the first is the record's), while another program has the journal open for writing (a
    // window viewing it does), so the written entry cannot be cut back.
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
    const std::string before = old + entryOf("first");
    const int reader = ::open("MyNotes.txt", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(outputOf("strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 " + tool
                  + " save 'wifi password hunter2'"),
        "Disk Full\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("wifi password hunter2"));
    EXPECT_TRUE(hasPendingRecord());
    // A view cannot cut while the reader holds the journal: it shows it as it stands.
    EXPECT_EQ(outputOf(tool + " view"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("wifi password hunter2"));
    EXPECT_TRUE(hasPendingRecord());
    // The user, told "Disk Full", presses Save again with the same note.
    EXPECT_EQ(outputOf(tool + " save 'wifi password hunter2'"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("wifi password hunter2"));
    EXPECT_FALSE(hasPendingRecord());
    // Another note after a pending one: the pending entry is completed first, never glued.
    EXPECT_EQ(outputOf("strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 " + tool
                  + " save pending"),
        "Disk Full\n");
    EXPECT_EQ(outputOf(tool + " save other"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"),
        before + entryOf("wifi password hunter2") + entryOf("pending") + entryOf("other"));
    ::close(reader);
    // With nobody else holding the journal, the failed save's bytes are cut back at once.
    EXPECT_EQ(outputOf("strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 " + tool
                  + " save gone"),
        "Disk Full\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"),
        before + entryOf("wifi password hunter2") + entryOf("pending") + entryOf("other"));
    EXPECT_FALSE(hasPendingRecord());
}

// On the loop-mounted ext4 at "disk", with the state directory on it too: a journal of `old`,
// `note` saved, and the file system shut down without flushing its log, then mounted again.
// Ends in "disk"; false when the image could not be mounted again.
bool saveThenCutThePower(const std::string& scratch, const std::string& mountImage, const std::string& note)
{
    fs::create_directories("disk/state");
    fs::permissions("disk/state", fs::perms::owner_all);
    ::setenv("XDG_STATE_HOME", (scratch + "/disk/state").c_str(), 1);
    fs::current_path("disk");
    writeFileBytes("MyNotes.txt", old);
    // This file system only: a global sync would wait on any other mount that hangs.
    const int disk = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(disk);
    save(note);
    __u32 flags = shutdownWithoutLogFlush;
    const bool shutDown = ::ioctl(disk, EXT4_IOC_SHUTDOWN, &flags) == 0;
    ::close(disk);
    fs::current_path("..");
    const bool remounted = std::system("umount disk") == 0 && std::system(mountImage.c_str()) == 0;
    fs::current_path("disk");
    return shutDown && remounted;
}

TEST(SaveAttack, AFinishedSaveThatAPowerCutOrAKillBringsBackNeverChangesTheJournalAgain)
{
    const std::string note = "wifi password hunter2";
    // A kill between the journal's sync and the emptying of the record, then the user removes
    // the entry with an editor: made on the states the two files are in at that moment.
    {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", old);
        struct stat status { };
        ASSERT_EQ(::stat("MyNotes.txt", &status), 0);
        const std::string entry = entryOf(note);
        const std::string_view pieces[] = { entry };
        journal::IntentRecord::open(status, true)->write(status, old, pieces);
        std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << entry;
        ASSERT_EQ(::truncate("MyNotes.txt", static_cast<off_t>(old.size())), 0);
        for (const auto& command :
            { std::function<void()>(view), std::function<void()>([] { save("next"); }) })
            EXPECT_EQ(failureOf(command), "no error");
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("next"));
    }
    // A real power cut on ext4: the file system shut down without flushing its log right
    // after a finished save, then mounted again.
    const ScratchDirectory scratch;
    if (std::system("truncate -s 64M image && mkfs.ext4 -q image 2>/dev/null") != 0) {
        ADD_FAILURE() << "mkfs.ext4 failed";
        return;
    }
    fs::create_directory("disk");
    const std::string mountImage = "mount -o loop image disk 2>/dev/null";
    if (std::system(mountImage.c_str()) != 0) {
        std::printf("loop mounts are not allowed here: the power cut is covered by the copies above\n");
        return;
    }
    int recordsBack = 0;
    for (int cut = 0; cut < 6; ++cut) {
        ASSERT_TRUE(saveThenCutThePower(scratch.path(), mountImage, note)) << "cut " << cut;
        ASSERT_EQ(fileBytes("MyNotes.txt"), old + entryOf(note)) << "cut " << cut;
        recordsBack += hasPendingRecord();
        // The user removes the entry; nothing may bring it back.
        ASSERT_EQ(::truncate("MyNotes.txt", static_cast<off_t>(old.size())), 0);
        EXPECT_EQ(failureOf(view), "no error");
        EXPECT_EQ(failureOf([] { save("next"); }), "no error");
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("next")) << "cut " << cut;
        fs::remove("MyNotes.txt");
        fs::current_path("..");
    }
    std::printf(
        "6 power cuts after a finished save: the record came back %d times, never applied\n", recordsBack);
    EXPECT_EQ(std::system("umount disk"), 0);
}

TEST(SaveAttack, ASaveCutShortIsCompletedWhenItsFileSystemComesBackUnderAnotherDevice)
{
    // The journal on a stick, the record in the home: the save is cut short, and the stick
    // comes back on another loop device, so the journal has another device number.
    const ScratchDirectory scratch;
    if (std::system("truncate -s 64M image && mkfs.ext4 -q image 2>/dev/null") != 0) {
        ADD_FAILURE() << "mkfs.ext4 failed";
        return;
    }
    fs::create_directory("disk");
    const auto attach = [] {
        std::string device;
        if (FILE* output = ::popen("losetup -f --show image 2>/dev/null", "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, output))
                device = std::string(line).substr(0, std::strcspn(line, "\n"));
            ::pclose(output);
        }
        return device;
    };
    const std::string first = attach();
    if (first.empty() || std::system(("mount " + first + " disk 2>/dev/null").c_str()) != 0) {
        std::printf("loop devices are not allowed here: the device change is covered by the unit test\n");
        if (!first.empty())
            std::system(("losetup -d " + first).c_str());
        return;
    }
    const std::string note(3 << 20, 'n');
    const std::string entry = entryOf(note);
    // More than the anchor's 64 bytes before the entry, as a journal's first entry is never
    // taken over.
    const std::string journal = old + old;
    writeFileBytes("disk/MyNotes.txt", journal);
    struct stat before { };
    ASSERT_EQ(::stat("disk/MyNotes.txt", &before), 0);
    const std::string_view pieces[] = { entry };
    journal::IntentRecord::open(before, true)
        ->write(before, std::string_view(journal).substr(journal.size() - 64), pieces);
    std::ofstream("disk/MyNotes.txt", std::ios::binary | std::ios::app) << entry.substr(0, 1 << 20);
    ASSERT_EQ(std::system("umount disk"), 0);
    // Still attached, so the image gets another device.
    const std::string second = attach();
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(std::system(("mount " + second + " disk").c_str()), 0);
    struct stat after { };
    ASSERT_EQ(::stat("disk/MyNotes.txt", &after), 0);
    EXPECT_NE(after.st_dev, before.st_dev);
    fs::current_path("disk");
    EXPECT_EQ(failureOf(view), "no error");
    EXPECT_EQ(failureOf([] { save("next"); }), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), journal + entry + entryOf("next"));
    EXPECT_FALSE(hasPendingRecord());
    fs::current_path(scratch.path());
    EXPECT_EQ(std::system("umount disk"), 0);
    std::system(("losetup -d " + first + " && losetup -d " + second).c_str());
}

TEST(SaveAttack, ALinkThatAnotherUserPlantsInTheMiddleOfThePathIsNotFollowed)
{
    const ScratchDirectory scratch;
    fs::create_directory("sticky");
    fs::permissions("sticky", fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(runUnprivileged([] {
        fs::create_directory("sticky/theirs");
        fs::permissions("sticky/theirs", fs::perms::all);
        writeFileBytes("sticky/theirs/MyNotes.txt", "");
        fs::permissions("sticky/theirs/MyNotes.txt", static_cast<fs::perms>(0666));
        fs::create_directory_symlink("theirs", "sticky/shared");
        return std::string("planted");
    }),
        "planted");
    fs::create_symlink("sticky/shared/MyNotes.txt", "MyNotes.txt");
    EXPECT_EQ(failureOfSave("secret"), "Access denied");
    EXPECT_EQ(failureOf(view), "Access denied");
    EXPECT_EQ(fileBytes("sticky/theirs/MyNotes.txt"), "");

    // Our own link in the middle of the path, in the same sticky directory, is followed.
    fs::remove("MyNotes.txt");
    fs::create_directory("notes");
    fs::create_directory_symlink("../notes", "sticky/mine");
    fs::create_symlink("sticky/mine/MyNotes.txt", "MyNotes.txt");
    EXPECT_EQ(failureOfSave("mine"), "no error");
    EXPECT_EQ(fileBytes("notes/MyNotes.txt"), entryOf("mine"));
}

TEST(SaveAttack, NothingAnotherUserPlantsBesideTheJournalStopsSaveOrView)
{
    struct Plant {
        const char* what;
        std::function<void()> plant;
    };
    const char* planted = ".MyNotes.txt.intent";
    const Plant plants[] = {
        { "a record of theirs", [&] { writeFileBytes(planted, "QMINTENT"); } },
        { "a FIFO", [&] { ::mkfifo(planted, 0600); } },
        { "a symlink", [&] { fs::create_symlink("MyNotes.txt", planted); } },
        { "a directory", [&] { fs::create_directory(planted); } },
        { "a sparse file of 100 GB",
            [&] { writeFileBytes(planted, ""), fs::resize_file(planted, 100ULL << 30); } },
        { "an old record", [&] { writeFileBytes(".MyNotes.txt.intent", std::string(200, 'x')); } },
    };
    const mode_t directories[] = { 01777, 01770, 0770 };
    for (const mode_t mode : directories) {
        for (const Plant& plant : plants) {
            const ScratchDirectory scratch;
            fs::create_directory("shared");
            ASSERT_EQ(::chown("shared", 0, 65534), 0);
            ASSERT_EQ(::chmod("shared", mode), 0);
            fs::current_path("shared");
            writeFileBytes("MyNotes.txt", old);
            ASSERT_EQ(::chmod("MyNotes.txt", 0666), 0);
            ASSERT_EQ(runUnprivileged([&] {
                ::setgid(65534);
                plant.plant();
                return std::string("planted");
            }),
                "planted")
                << plant.what;
            struct stat before { };
            ASSERT_EQ(::lstat(planted, &before), 0) << plant.what;
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(failureOf(view), "no error") << std::oct << mode << ", " << plant.what;
            EXPECT_EQ(failureOfSave("mine"), "no error") << std::oct << mode << ", " << plant.what;
            EXPECT_LT(std::chrono::steady_clock::now() - started, JournalFile::lockWait) << plant.what;
            EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("mine"))
                << std::oct << mode << ", " << plant.what;
            struct stat after { };
            ASSERT_EQ(::lstat(planted, &after), 0) << plant.what;
            EXPECT_TRUE(after.st_ino == before.st_ino && after.st_size == before.st_size
                && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
                << plant.what;
            fs::current_path("..");
        }
    }
}

TEST(SaveAttack, AKilledSaveThroughOneHardLinkIsCompletedBeforeASaveThroughAnother)
{
    const std::string big = noteOf(20 << 20, 6);
    for (int run = 0; run < 3; ++run) {
        const ScratchDirectory scratch;
        fs::create_directory("a");
        fs::create_directory("b");
        writeFileBytes("a/MyNotes.txt", old);
        fs::create_hard_link("a/MyNotes.txt", "b/MyNotes.txt");
        fs::current_path("a");
        killSaveMidway(big, old.size() + static_cast<std::uintmax_t>(run) * (4 << 20));
        fs::current_path("../b");
        EXPECT_EQ(failureOfSave("from b"), "no error");
        fs::current_path("../a");
        EXPECT_EQ(failureOf(view), "no error");
        // The killed entry whole, then b's: never glued, never lost.
        const std::string journal = fileBytes("MyNotes.txt");
        EXPECT_TRUE(journal == old + entryOf(big) + entryOf("from b"))
            << "run " << run << ": " << journal.size() << " bytes";
        fs::current_path("..");
    }
}

// The journal `before` and the record of a save of `entry` cut short after `present` bytes.
void leaveCutShort(const std::string& entry, std::size_t present, const std::string& before = old);

TEST(SaveAttack, ASaveCutShortIsNeverCompletedIntoAFileThatAnotherUserCouldWrite)
{
    // A save of ours cut short; another user copies the journal's bytes into a file they can
    // write and sets its time back, as a journal coming back under another inode (a stick
    // plugged in again) would look. Our next view and Save there leave the rest of our note
    // out of it; our own journal is still completed.
    struct Case {
        const char* what;
        uid_t owner;
        fs::perms mode;
        std::string before; // the journal before the save
        bool failed = false; // the save reported "Disk Full", its bytes left pending
        bool partOnly = false; // their file holds only our part, nothing before it
    };
    const Case cases[] = {
        { "another user's file", 65534, fs::perms(0644), old + old },
        { "our own file that our group may write", 0, fs::perms(0664), old + old },
        // A medium another user prepared says what they like of owner and mode: the first
        // entry of a new journal, with nothing before it to tell the file, is not taken over.
        { "a first entry, in a private file of ours", 0, fs::perms(0600), "" },
        { "a failed save's part alone, in a private file of ours", 0, fs::perms(0600), old + old, true,
            true },
    };
    const std::string big = noteOf(4 << 20, 9);
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        fs::create_directory("mine");
        fs::create_directory("theirs");
        fs::current_path("mine");
        leaveCutShort(entryOf(big), 1 << 20, test.before);
        if (test.failed) {
            struct stat status { };
            ASSERT_EQ(::stat("MyNotes.txt", &status), 0);
            journal::IntentRecord::open(status, false)->markFailed(status);
        }
        const std::string cut = fileBytes("MyNotes.txt").substr(test.partOnly ? test.before.size() : 0);
        fs::current_path("../theirs");
        writeFileBytes("MyNotes.txt", cut);
        ASSERT_EQ(::chown("MyNotes.txt", test.owner, test.owner), 0);
        fs::permissions("MyNotes.txt", test.mode);
        const timespec longAgo[2] = { { 978307200, 0 }, { 978307200, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, "MyNotes.txt", longAgo, 0), 0);
        EXPECT_EQ(failureOf(view), "no error") << test.what;
        EXPECT_EQ(failureOfSave("hello team"), "no error") << test.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == cut + entryOf("hello team"))
            << test.what << ": " << sizeOf("MyNotes.txt") << " bytes";
        fs::current_path("../mine");
        EXPECT_EQ(failureOf(view), "no error") << test.what;
        // A failed save's bytes are cut back, a cut-short one's completed.
        EXPECT_TRUE(fileBytes("MyNotes.txt") == test.before + (test.failed ? "" : entryOf(big))) << test.what;
    }
}

TEST(SaveAttack, ARepairOfA100MegabyteEntryStreamsUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit allows";
#endif
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    const pid_t saver = ::fork();
    if (saver == 0) {
        try {
            save(noteOf(100 << 20, 7));
        } catch (...) {
        }
        std::_Exit(0);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sizeOf("MyNotes.txt") <= old.size() + (8 << 20) && std::chrono::steady_clock::now() < giveUp)
        ;
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    ASSERT_GT(sizeOf("MyNotes.txt"), old.size());

    // The view's address space: what the test holds now and 48 MB more.
    long virtualKilobytes = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0)
            virtualKilobytes = std::stol(line.substr(7));
    }
    const rlim_t limit = static_cast<rlim_t>(virtualKilobytes + (48 << 10)) << 10;
    EXPECT_EQ(underLimit(RLIMIT_AS, limit, [] { return failureOf(view); }), "no error");
    const std::string journal = fileBytes("MyNotes.txt");
    EXPECT_EQ(journal.size(), old.size() + entryOf(noteOf(100 << 20, 7)).size());
    EXPECT_TRUE(journal == old + entryOf(noteOf(100 << 20, 7)));
    EXPECT_FALSE(hasPendingRecord());
}

TEST(SaveAttack, APendingRecordOnAFullFileSystemNeverStopsView)
{
    const ScratchDirectory scratch;
    const SmallTmpfs full("full", "size=256k");
    const std::string note = noteOf(64 << 10, 8);
    const std::string partial = old + entryOf(note).substr(0, 1000);
    const auto fill = [] {
        std::ofstream filler("filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()))
            ;
    };
    // A save killed after its first 1000 bytes: its state, made on the files, on a file
    // system then filled (a small tmpfs, or where mounts are not allowed a file-size limit).
    fs::current_path(full.isMounted() ? "full" : ".");
    writeFileBytes("MyNotes.txt", old);
    struct stat status { };
    ASSERT_EQ(::stat("MyNotes.txt", &status), 0);
    const std::string entry = entryOf(note);
    const std::string_view pieces[] = { entry };
    journal::IntentRecord::open(status, true)->write(status, old, pieces);
    std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << entry.substr(0, 1000);
    const auto viewed = [] {
        auto bytes = JournalFile::openForReading().releaseForReading();
        std::string text(bytes->length(), '\0');
        text.resize(bytes->readAt(0, text.data(), text.size()));
        return text;
    };
    // The view shows the journal as it stands (a repair may have added what still fitted)
    // and leaves the record for later; a Save cannot go on.
    const auto standsAsPartOfTheEntry = [&] {
        const std::string journal = fileBytes("MyNotes.txt");
        return journal.size() >= partial.size() && journal.size() < (old + entry).size()
            && (old + entry).compare(0, journal.size(), journal) == 0;
    };
    if (full.isMounted()) {
        fill();
        std::string shown;
        EXPECT_EQ(failureOf([&] { shown = viewed(); }), "no error");
        EXPECT_TRUE(shown == fileBytes("MyNotes.txt")) << shown.size() << " bytes shown";
        EXPECT_EQ(failureOfSave("more"), "Disk Full");
        fs::remove("filler");
    } else {
        std::printf("no tmpfs mount here: the full disk is a file-size limit\n");
        EXPECT_TRUE(underLimit(RLIMIT_FSIZE, partial.size(), [&] { return viewed(); }) == partial);
        EXPECT_EQ(
            underLimit(RLIMIT_FSIZE, partial.size(), [] { return failureOfSave("more"); }), "Disk Full");
    }
    EXPECT_TRUE(standsAsPartOfTheEntry()) << sizeOf("MyNotes.txt") << " bytes";
    EXPECT_TRUE(hasPendingRecord());
    // With room again, the next command completes it.
    view();
    EXPECT_TRUE(fileBytes("MyNotes.txt") == old + entry) << sizeOf("MyNotes.txt") << " bytes";
    EXPECT_FALSE(hasPendingRecord());
    fs::current_path(scratch.path());
}

TEST(SaveAttack, AWritableJournalInADirectoryTheUserCannotWriteStillSaves)
{
    const ScratchDirectory scratch;
    fs::create_directory("theirs");
    writeFileBytes("theirs/MyNotes.txt", old);
    ASSERT_EQ(::chown("theirs/MyNotes.txt", 65534, 65534), 0);
    ASSERT_EQ(::chmod("theirs", 0755), 0);
    EXPECT_EQ(runUnprivileged([] {
        fs::current_path("theirs");
        return failureOfSave("mine") + ", " + failureOf(view);
    }),
        "no error, no error");
    EXPECT_EQ(fileBytes("theirs/MyNotes.txt"), old + entryOf("mine"));
}

TEST(SaveAttack, NoFreeInodeForANewJournalIsDiskFull)
{
    const ScratchDirectory scratch;
    const SmallTmpfs full("full", "size=1m,nr_inodes=16");
    if (!full.isMounted()) {
        std::printf("no tmpfs mount here: no way to run out of inodes, skipped\n");
        return;
    }
    fs::current_path("full");
    for (int file = 0; ::mknod(("f" + std::to_string(file)).c_str(), S_IFREG | 0600, 0) == 0; ++file)
        ;
    ASSERT_EQ(errno, ENOSPC);
    EXPECT_EQ(failureOfSave("note"), "Disk Full");
    EXPECT_EQ(failureOf(view), "Disk Full");
    fs::current_path(scratch.path());
}

TEST(SaveAttack, AFinishedSaveBroughtBackByAPowerCutNeverRestoresALineTheUserRemoved)
{
    // A two-line note saved, a real power cut on ext4 right after, then the user removes the
    // note's last line in place: a record that came back would take the journal for a save
    // cut short and append the line again.
    const std::string note = "wifi is homenet\r\npassword hunter2";
    const std::string kept = old + prefix + "wifi is homenet\r\n";
    const ScratchDirectory scratch;
    if (std::system("truncate -s 64M image && mkfs.ext4 -q image 2>/dev/null") != 0) {
        ADD_FAILURE() << "mkfs.ext4 failed";
        return;
    }
    fs::create_directory("disk");
    const std::string mountImage = "mount -o loop image disk 2>/dev/null";
    if (std::system(mountImage.c_str()) != 0) {
        std::printf("loop mounts are not allowed here: no power cut to make, skipped\n");
        return;
    }
    for (int cut = 0; cut < 3; ++cut) {
        ASSERT_TRUE(saveThenCutThePower(scratch.path(), mountImage, note)) << "cut " << cut;
        ASSERT_EQ(fileBytes("MyNotes.txt"), old + entryOf(note)) << "cut " << cut;
        EXPECT_FALSE(hasPendingRecord()) << "cut " << cut;
        ASSERT_EQ(::truncate("MyNotes.txt", static_cast<off_t>(kept.size())), 0);
        EXPECT_EQ(failureOf(view), "no error");
        EXPECT_EQ(fileBytes("MyNotes.txt"), kept) << "cut " << cut;
        fs::remove("MyNotes.txt");
        fs::current_path("..");
    }
    EXPECT_EQ(std::system("umount disk"), 0);
}

TEST(SaveAttack, ARetryThatFailsAgainStaysPendingAndTheNextRetrySavesTheNoteOnce)
{
    // The journal's fsync fails twice while another program has the journal open, so the
    // first failure's bytes cannot be cut back and the second save fails completing them.
    const std::string tool = JOURNAL_TOOL;
    const std::string failingSync
        = "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 ";
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
    const std::string before = old + entryOf("first");
    const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
    for (int failure = 0; failure < 2; ++failure) {
        EXPECT_EQ(outputOf(failingSync + tool + " save hunter2"), "Disk Full\n") << failure;
        EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("hunter2")) << failure;
        EXPECT_TRUE(hasPendingRecord()) << failure;
    }
    EXPECT_EQ(outputOf(tool + " save hunter2"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("hunter2"));
    EXPECT_FALSE(hasPendingRecord());
    ::close(reader);
}

TEST(SaveAttack, AFailureMakingTheStateDirectoryOrTheRecordIsDiskFull)
{
    // With no state directory yet, the save makes it and the record, and syncs each: the
    // first, second and third fsync of the save fail in turn.
    const std::string tool = JOURNAL_TOOL;
    for (const char* which : { "1", "2", "3" }) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", old);
        fs::remove_all(std::getenv("XDG_STATE_HOME"));
        EXPECT_EQ(
            outputOf(std::string("strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=")
                + which + " " + tool + " save note"),
            "Disk Full\n")
            << "fsync " << which;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old) << "fsync " << which;
    }
}

TEST(SaveAttack, AnotherWindowsLeaseDuringARepairIsWaitedForLikeALock)
{
    // While a repair holds its write lease, another window's open fails at once with
    // EWOULDBLOCK; it waits for the lease to go, as for a held lock.
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    struct sigaction ignore {
    }, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, &previous);
    const int holder = ::open("MyNotes.txt", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::fcntl(holder, F_SETLEASE, F_WRLCK), 0);
    std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::fcntl(holder, F_SETLEASE, F_UNLCK);
    });
    EXPECT_EQ(outputOf(tool + " save note"), "no error\n");
    release.join();
    ::close(holder);
    ::sigaction(SIGIO, &previous, nullptr);
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("note"));
}

TEST(SaveAttack, ARetryAfterAFailureThatCouldNotBeMarkedInTheRecordSavesTheNoteOnce)
{
    // The journal's fsync fails while another program has it open, and so does the write
    // that marks the record failed: the record still says "complete me".
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
    const std::string before = old + entryOf("first");
    const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(outputOf("strace -qq -o /dev/null -e trace=fsync,pwrite64 -e inject=fsync:error=EIO:when=2 "
                       "-e inject=pwrite64:error=EIO:when=3 "
                  + tool + " save hunter2"),
        "Disk Full\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("hunter2"));
    // Not marked to be removed: written to the end, and so to be completed.
    EXPECT_EQ(fileBytes(recordPath()).substr(0, 9), "QMINTENTW");
    EXPECT_EQ(outputOf(tool + " save hunter2"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("hunter2"));
    EXPECT_FALSE(hasPendingRecord());
    // A different note after such a failure is appended after the whole entry.
    EXPECT_EQ(outputOf("strace -qq -o /dev/null -e trace=fsync,pwrite64 -e inject=fsync:error=EIO:when=2 "
                       "-e inject=pwrite64:error=EIO:when=3 "
                  + tool + " save pending"),
        "Disk Full\n");
    EXPECT_EQ(outputOf(tool + " save other"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), before + entryOf("hunter2") + entryOf("pending") + entryOf("other"));
    EXPECT_FALSE(hasPendingRecord());
    ::close(reader);
}

TEST(SaveAttack, ADirectoryThatAnotherUserMakesOnThePathOfOurOwnLinkIsNotEntered)
{
    // Our link names a directory in a sticky directory that does not exist yet; another user
    // makes it, with a journal everybody may read and write.
    const ScratchDirectory scratch;
    fs::create_directory("sticky");
    fs::permissions("sticky", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink("sticky/shared/MyNotes.txt", "MyNotes.txt");
    ASSERT_EQ(runUnprivileged([] {
        fs::create_directory("sticky/shared");
        fs::permissions("sticky/shared", fs::perms::all);
        writeFileBytes("sticky/shared/MyNotes.txt", "");
        fs::permissions("sticky/shared/MyNotes.txt", static_cast<fs::perms>(0666));
        return std::string("planted");
    }),
        "planted");
    EXPECT_EQ(failureOfSave("secret"), "Access denied");
    EXPECT_EQ(failureOf(view), "Access denied");
    EXPECT_EQ(fileBytes("sticky/shared/MyNotes.txt"), "");

    // Our own directory in the same sticky directory is entered.
    fs::create_directory("sticky/mine");
    fs::remove("MyNotes.txt");
    fs::create_symlink("sticky/mine/MyNotes.txt", "MyNotes.txt");
    EXPECT_EQ(failureOfSave("mine"), "no error");
    EXPECT_EQ(fileBytes("sticky/mine/MyNotes.txt"), entryOf("mine"));
}

// A process of uid 65534 that exchanges two names in the working directory with
// renameat2(RENAME_EXCHANGE) as fast as it can until it is killed. Returns it once the first
// exchange is done, or -1 when it could not drop privileges or exchange.
pid_t exchangeNamesAsAnotherUser(const char* first, const char* second)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(1);
        for (bool started = false;; started = true) {
            if (::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) != 0)
                std::_Exit(1);
            if (!started && ::write(ends[1], "x", 1) != 1)
                std::_Exit(1);
        }
    }
    ::close(ends[1]);
    char started = 0;
    const bool running = ::read(ends[0], &started, 1) == 1;
    ::close(ends[0]);
    if (!running) {
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(SaveAttack, NamesAnotherUserSwapsOnThePathOfOurOwnLinkWhileWeSaveNeverReceiveANote)
{
    // Without the sticky bit, another user who may write to a directory on the path of our
    // link may exchange the names of our directory (or link) there and theirs at any moment,
    // also between the look at a name and its use. Every save must then either go into our
    // journal or be refused: never into their file.
    struct Case {
        const char* what;
        mode_t sharedMode;
        bool groupShared;
        bool links;
    };
    const Case cases[] = {
        { "directories in a world-writable directory", 0777, false, false },
        { "directories in a setgid group-writable directory", 02775, true, false },
        { "links in a world-writable directory", 0777, false, true },
    };
    const std::string theirBytes = "theirs\r\n";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const ScratchDirectory scratch;
        fs::create_directory("shared");
        ASSERT_EQ(::chown("shared", 0, test.groupShared ? 65534 : 0), 0);
        ASSERT_EQ(::chmod("shared", test.sharedMode), 0);
        // Where the two names lead: our directory with our journal, and theirs with a file
        // everybody may write. Links lead to both in a directory only we may write.
        const std::string home = test.links ? scratch.path() + "/private" : std::string("shared");
        if (test.links)
            fs::create_directory(home);
        fs::create_directory(home + "/mine");
        writeFileBytes(home + "/mine/MyNotes.txt", old);
        fs::permissions(home + "/mine/MyNotes.txt", static_cast<fs::perms>(0600));
        if (test.links) {
            // Their link, in the shared directory, leads to a directory of theirs where
            // nobody else may rename anything.
            fs::create_directory(home + "/theirs");
            writeFileBytes(home + "/theirs/MyNotes.txt", theirBytes);
            fs::permissions(home + "/theirs", fs::perms::all);
            fs::permissions(home + "/theirs/MyNotes.txt", static_cast<fs::perms>(0666));
            ASSERT_EQ(::chown((home + "/theirs").c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown((home + "/theirs/MyNotes.txt").c_str(), 65534, 65534), 0);
            fs::create_symlink(home + "/mine", "shared/ours");
        }
        ASSERT_EQ(runUnprivileged([&] {
            if (test.links) {
                fs::create_symlink(home + "/theirs", "shared/theirs");
                return std::string("planted");
            }
            fs::create_directory("shared/theirs");
            fs::permissions("shared/theirs", fs::perms::all);
            writeFileBytes("shared/theirs/MyNotes.txt", theirBytes);
            fs::permissions("shared/theirs/MyNotes.txt", static_cast<fs::perms>(0666));
            return std::string("planted");
        }),
            "planted");
        fs::create_symlink(
            "shared/" + std::string(test.links ? "ours" : "mine") + "/MyNotes.txt", "MyNotes.txt");

        const pid_t exchanger
            = exchangeNamesAsAnotherUser(test.links ? "shared/ours" : "shared/mine", "shared/theirs");
        ASSERT_GT(exchanger, 0);
        std::string saved;
        int refused = 0;
        // Saves go on for a second, as many as there are room for, so that a loaded machine
        // that runs the exchanger only now and then still gives it many chances.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int note = 0; std::chrono::steady_clock::now() < end; ++note) {
            const std::string text = "secret " + std::to_string(note);
            const std::string failure = failureOfSave(text);
            if (failure == "no error")
                saved += entryOf(text);
            else {
                EXPECT_EQ(failure, "Access denied") << text;
                ++refused;
            }
        }
        ::kill(exchanger, SIGKILL);
        int status = 0;
        ::waitpid(exchanger, &status, 0);
        // The exchanger was still at it when killed, and our own directory, whenever the
        // open found it under its name, was still entered.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_GT(refused, 0);
        EXPECT_NE(saved, "");
        // Whatever names the directories were left with, ours is the one we own.
        struct stat mine { };
        ASSERT_EQ(::lstat((home + "/mine").c_str(), &mine), 0);
        if (!test.links && mine.st_uid != ::geteuid()) {
            ASSERT_EQ(::renameat2(AT_FDCWD, "shared/mine", AT_FDCWD, "shared/theirs", RENAME_EXCHANGE), 0);
        }
        EXPECT_EQ(fileBytes(home + "/theirs/MyNotes.txt"), theirBytes);
        EXPECT_EQ(fileBytes(home + "/mine/MyNotes.txt"), old + saved);
    }
}

TEST(SaveAttack, AFailedSaveThatAnotherWindowCompletesIsNotAppendedAgainByTheRetry)
{
    // Window B's save fails while another program has the journal open, so its bytes stay
    // pending; window A saves another note, completing B's entry before its own; then B's user
    // presses Save again. The failures: the journal's fsync (the whole entry written), the
    // same with the record's mark lost (it still says "complete me"), and a file-size limit
    // halfway through the entry (part of it written).
    struct Failure {
        const char* what;
        std::string window;
    };
    const std::string tool = JOURNAL_TOOL;
    const std::string note = noteOf(8 << 10, 3);
    const Failure failures[] = {
        { "fsync", "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 " + tool },
        { "fsync and the mark",
            "strace -qq -o /dev/null -e trace=fsync,pwrite64 -e inject=fsync:error=EIO:when=2 "
            "-e inject=pwrite64:error=EIO:when=3 "
                + tool },
        { "file size", tool },
    };
    // Bigger than the record, so that the file-size limit stops the journal's write, not it.
    const std::string before = old + noteOf(32 << 10, 4);
    for (const Failure& failure : failures) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", before);
        // The state directory and the record are made before the failures are counted.
        ASSERT_EQ(outputOf(tool + " view"), "no error\n");
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        const std::string first = before + entryOf("first");
        const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        const std::string limit
            = failure.window == tool ? " " + std::to_string(first.size() + 4096) : std::string();
        RetryingWindow b(failure.window + " retry '" + note + "'" + limit);
        EXPECT_EQ(b.report(), "Disk Full") << failure.what;
        EXPECT_EQ(sizeOf("MyNotes.txt"), first.size() + (limit.empty() ? entryOf(note).size() : 4096))
            << failure.what;
        EXPECT_TRUE(hasPendingRecord()) << failure.what;
        EXPECT_EQ(outputOf(tool + " save A-note"), "no error\n") << failure.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == first + entryOf(note) + entryOf("A-note")) << failure.what;
        b.pressSaveAgain();
        EXPECT_EQ(b.report(), "no error") << failure.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == first + entryOf(note) + entryOf("A-note"))
            << failure.what << ": " << sizeOf("MyNotes.txt") << " bytes";
        EXPECT_FALSE(hasPendingRecord()) << failure.what;
        ::close(reader);
    }
}

TEST(SaveAttack, WhateverHappensBetweenAFailedSaveAndItsRetryTheNoteIsSavedOnce)
{
    // The window's save fails while another program reads the journal; before the user presses
    // Save again, something changes the journal's status or drops the record; the retry must
    // still find its entry. Last, a save that wrote nothing and could not empty its record,
    // which the next command completes.
    struct Case {
        const char* what;
        std::string faults;
        std::string between;
        std::string after; // what the journal holds after the entry once the retry is done
    };
    const std::string tool = JOURNAL_TOOL;
    const std::string failingSync
        = "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 ";
    const std::string failingSyncAndMark
        = "strace -qq -o /dev/null -e trace=fsync,pwrite64 "
          "-e inject=fsync:error=EIO:when=2 -e inject=pwrite64:error=EIO:when=3 ";
    const Case cases[] = {
        { "chmod", failingSync, "chmod 600 MyNotes.txt", "" },
        { "a hard link", failingSync, "ln MyNotes.txt other", "" },
        { "a >> line", failingSync, "echo line >> MyNotes.txt", "line\n" },
        { "a view", failingSyncAndMark, tool + " view", "" },
        { "an editor's rewrite", failingSync, "cp MyNotes.txt copy && mv copy MyNotes.txt", "" },
        { "nothing written, the record not emptied",
            "strace -qq -o /dev/null -e trace=writev,ftruncate -e inject=writev:error=ENOSPC:when=2 "
            "-e inject=ftruncate:error=EIO:when=2 ",
            tool + " view", "" },
    };
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", old);
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        const std::string first = old + entryOf("first");
        const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        RetryingWindow window(test.faults + tool + " retry hunter2");
        EXPECT_EQ(window.report(), "Disk Full") << test.what;
        EXPECT_EQ(outputOf(test.between), test.between == tool + " view" ? "no error\n" : "") << test.what;
        window.pressSaveAgain();
        EXPECT_EQ(window.report(), "no error") << test.what;
        EXPECT_EQ(fileBytes("MyNotes.txt"), first + entryOf("hunter2") + test.after) << test.what;
        ::close(reader);
    }
    // Part of the entry written (a file-size limit halfway), then the journal's status changed
    // before the retry: the part is completed, not glued to.
    {
        const ScratchDirectory scratch;
        const std::string before = old + noteOf(32 << 10, 4);
        writeFileBytes("MyNotes.txt", before);
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        const std::string first = before + entryOf("first");
        const std::string note = noteOf(8 << 10, 3);
        const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        RetryingWindow window(tool + " retry '" + note + "' " + std::to_string(first.size() + 4096));
        EXPECT_EQ(window.report(), "Disk Full");
        EXPECT_EQ(sizeOf("MyNotes.txt"), first.size() + 4096);
        ::close(reader);
        ASSERT_EQ(::chmod("MyNotes.txt", 0600), 0);
        window.pressSaveAgain();
        EXPECT_EQ(window.report(), "no error");
        EXPECT_TRUE(fileBytes("MyNotes.txt") == first + entryOf(note)) << sizeOf("MyNotes.txt") << " bytes";
    }
    // A `>>` line that lands between the save's look at the journal and its write (held back
    // 0.5 s there): the failed entry is after that line, and the retry finds it there.
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
    const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
    RetryingWindow window(
        "strace -qq -o /dev/null -e trace=writev,fsync -e inject=writev:delay_enter=500000:when=2 "
        "-e inject=fsync:error=EIO:when=2 "
        + tool + " retry hunter2");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << "line\n";
    EXPECT_EQ(window.report(), "Disk Full");
    window.pressSaveAgain();
    EXPECT_EQ(window.report(), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("first") + "line\n" + entryOf("hunter2"));
    ::close(reader);
}

TEST(SaveAttack, AHalfEntryBehindAGreaterThanGreaterThanLineIsCompletedByTheRetryNotGluedTo)
{
    // A `>>` line lands between the save's look at the journal and its write (held back 0.5 s
    // there), and the write stops halfway (a file-size limit): the half entry is after that
    // line. Whether it could be cut back (nobody else had the journal open), stayed pending (a
    // reader), or its record kept the old place (the mark's write failed too), the retry
    // leaves the entry once, whole, after the line, and never cuts the line.
    struct Case {
        const char* what;
        bool reader;
        std::string faults;
    };
    const std::string tool = JOURNAL_TOOL;
    const std::string delayedWrite = "-e inject=writev:delay_enter=500000:when=2 ";
    const Case cases[] = {
        { "cut back", false, "strace -qq -o /dev/null -e trace=writev " + delayedWrite },
        { "pending", true, "strace -qq -o /dev/null -e trace=writev " + delayedWrite },
        { "the mark lost", true,
            "strace -qq -o /dev/null -e trace=writev,pwrite64 " + delayedWrite
                + "-e inject=pwrite64:error=EIO:when=2 " },
    };
    const std::string note = noteOf(8 << 10, 5);
    // Bigger than the record, so that the file-size limit stops the journal's write, not it.
    const std::string before = old + noteOf(32 << 10, 4);
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", before);
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        const std::string first = before + entryOf("first");
        const int reader = test.reader ? ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC) : -1;
        RetryingWindow window(
            test.faults + tool + " retry '" + note + "' " + std::to_string(first.size() + 5 + 4096));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << "line\n";
        EXPECT_EQ(window.report(), "Disk Full") << test.what;
        EXPECT_EQ(sizeOf("MyNotes.txt"), first.size() + 5 + (test.reader ? 4096 : 0)) << test.what;
        window.pressSaveAgain();
        EXPECT_EQ(window.report(), "no error") << test.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == first + "line\n" + entryOf(note))
            << test.what << ": " << sizeOf("MyNotes.txt") << " bytes";
        EXPECT_EQ(outputOf(tool + " view"), "no error\n") << test.what;
        EXPECT_FALSE(hasPendingRecord()) << test.what;
        if (reader >= 0)
            ::close(reader);
    }
}

TEST(SaveAttack, TheNoteIsThereOnceAfterACutBackATrimOrASecondFailureBeforeTheRetry)
{
    // A window's Save fails ("Disk Full"); other programs, other windows and the user change
    // the journal; the window saves again, maybe failing again first. Whatever happened, each
    // note the window reported saved is there once, whole, and nothing is glued.
    struct Step {
        std::string shell; // run when not empty; else the window saves again
        std::string press; // what the window is told: see journal_tool retry
        std::string report; // what it must answer
    };
    struct Case {
        const char* what;
        bool reader; // another program reads the journal until the first shell step
        std::string window;
        std::vector<Step> steps;
        std::string expected;
        const char* firstReport = "Disk Full";
    };
    const std::string tool = JOURNAL_TOOL;
    const std::string failingSync
        = "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 ";
    const std::string note = noteOf(8 << 10, 7);
    const std::string retry = tool + " retry '" + note + "'";
    const std::string plumber = "Call the plumber about the kitchen sink on Monday morning";
    const std::string likeFirst = "first\r\n" + prefix + "first\r\n" + prefix + "first";
    std::string logNote = "Q";
    while (logNote.size() < (8 << 10))
        logNote += "\r\n" + prefix + "Q";
    // Bigger than the record, so that the file-size limit stops the journal's write, not it.
    const std::string before = old + entryOf(noteOf(32 << 10, 4));
    const std::string first = before + entryOf("first");
    const std::string halfway = retry + " " + std::to_string(first.size() + 4096);
    const std::string trim = "sed -i 1d MyNotes.txt";
    const std::string trimmed = first.substr(old.size());
    const std::string otherWindowFailing = "exec 3<MyNotes.txt; (trap '' XFSZ; exec prlimit --fsize="
        + std::to_string(first.size() + 4096 + 500) + " " + tool + " save other) >/dev/null; " + trim;
    const Case cases[] = {
        // Its own bytes cut back, another window saves the same note: both saves are there.
        { "cut back, the same note saved by another window", false, failingSync + retry,
            { { tool + " save '" + note + "' >/dev/null", "", "" }, { "", "", "no error" } },
            first + entryOf(note) + entryOf(note) },
        // Nothing written (the limit at the journal's end), its record emptied; another window
        // saves the same note: that entry is not taken for this window's.
        { "nothing written, the same note saved by another window", false,
            retry + " " + std::to_string(first.size()),
            { { tool + " save '" + note + "' >/dev/null", "", "" }, { "", "", "no error" } },
            first + entryOf(note) + entryOf(note) },
        // Its own cut back done, but its sync failed: the bytes are gone all the same, and
        // the note saved earlier that the trim brought to the end is not taken for them.
        { "cut back unsynced, the same note saved before, a trim", false,
            "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2..3 " + tool
                + " retry first",
            { { trim, "", "" }, { "", "", "no error" } }, trimmed + entryOf("first") },
        // The whole entry stayed, a `>>` line came after it, then a trim.
        { "whole, a >> line, a trim", true, failingSync + retry,
            { { "echo a cron line >> MyNotes.txt && " + trim, "", "" }, { "", "", "no error" } },
            trimmed + entryOf(note) + "a cron line\n" },
        // Half stayed, another window completed it before its own note (a reader still there),
        // then a trim.
        { "half, completed by another window, a trim", true, halfway,
            { { "exec 3<MyNotes.txt; " + tool + " save other >/dev/null && " + trim, "", "" },
                { "", "", "no error" } },
            trimmed + entryOf(note) + entryOf("other") },
        // The same with a note whose lines begin like its entry (a pasted log of entry
        // lines): the lines inside the completed entry are not taken for what stayed.
        { "half of a log of entry lines, completed by another window, a trim", true,
            tool + " retry '" + logNote + "' " + std::to_string(first.size() + 4096),
            { { "exec 3<MyNotes.txt; " + tool + " save other >/dev/null && " + trim, "", "" },
                { "", "", "no error" } },
            trimmed + entryOf(logNote) + entryOf("other") },
        // A few bytes of a note whose lines are like the entry saved before stayed; a trim:
        // that entry and the bytes together are not taken for a longer part.
        { "a few bytes of a note whose lines are like the entry before, a trim", true,
            tool + " retry \"$(printf '" + likeFirst + "')\" " + std::to_string(first.size() + 30),
            { { trim, "", "" }, { "", "", "no error" } }, trimmed + entryOf(likeFirst) },
        // Half stayed; the user removed the first line in place, then another window saved:
        // the half, moved back with the lines before it, is completed before that entry.
        { "half, a trim in place, another window's save", true, halfway,
            { { "tail -n +2 MyNotes.txt > edited && cat edited > MyNotes.txt && " + tool
                      + " save other >/dev/null",
                  "", "" },
                { "", "", "no error" } },
            trimmed + entryOf(note) + entryOf("other") },
        { "half, a trim by a new file, another window's save", true, halfway,
            { { trim + " && " + tool + " save other >/dev/null", "", "" }, { "", "", "no error" } },
            trimmed + entryOf(note) + entryOf("other") },
        // The same after other changes before the half: everything but the line before it
        // removed, an old line made longer (then another window's view, and the retry), the
        // line before it edited.
        { "half, all but one line removed, another window's save", true, halfway,
            { { "sed -n '/  first/,$p' MyNotes.txt > edited && cat edited > MyNotes.txt && " + tool
                      + " save other >/dev/null",
                  "", "" },
                { "", "", "no error" } },
            entryOf("first") + entryOf(note) + entryOf("other") },
        { "half, an old line made longer, another window's view", true, halfway,
            { { "sed 1s/old/older/ MyNotes.txt > edited && cat edited > MyNotes.txt && " + tool
                      + " view >/dev/null",
                  "", "" },
                { "", "", "no error" } },
            prefix + "older entry\r\n" + first.substr(old.size()) + entryOf(note) },
        { "half, the line before it edited, another window's save", true, halfway,
            { { "sed 's/  first/  First/' MyNotes.txt > edited && cat edited > MyNotes.txt && " + tool
                      + " save other >/dev/null",
                  "", "" },
                { "", "", "no error" } },
            before + entryOf("First") + entryOf(note) + entryOf("other") },
        // A few bytes stayed; another window completed them before saving a longer note that
        // begins the same, then a trim of more than the entry: that note, now where the bytes
        // were, is not taken for what stayed of them.
        { "a few bytes, completed by another window saving a longer note, a trim", true,
            tool + " retry '" + plumber + "' " + std::to_string(first.size() + 30),
            { { "exec 3<MyNotes.txt; " + tool + " save '" + plumber + ", and the boiler' >/dev/null && "
                      + "sed -i 1,3d MyNotes.txt",
                  "", "" },
                { "", "", "no error" } },
            first.substr(first.find('\n', first.find('\n', old.size()) + 1) + 1) + entryOf(plumber)
                + entryOf(plumber + ", and the boiler") },
        // Half stayed, and completing it failed again; then a trim.
        { "half, failed twice, a trim", true, halfway,
            { { "", "limited", "Disk Full" }, { trim, "", "" }, { "", "", "no error" } },
            trimmed + entryOf(note) },
        // Half stayed; after a trim the retry finds it and fails again halfway through
        // completing it; then the retry with room.
        { "half, a trim, completing it fails", true, halfway,
            { { trim, "", "" }, { "", "limited", "Disk Full" }, { "", "", "no error" } },
            trimmed + entryOf(note) },
        // The window saves the note, then again, and half of that stays; a `>>` line is glued
        // to it, then a trim: the first save is not taken for the second.
        { "the same note twice, half of the second, a >> line, a trim", true,
            retry + " " + std::to_string(first.size() + entryOf(note).size() + 100),
            { { "", "limited", "Disk Full" }, { "echo a cron line >> MyNotes.txt && " + trim, "", "" },
                { "", "", "no error" } },
            trimmed + entryOf(note) + entryOf(note).substr(0, 100) + "a cron line\n" + entryOf(note),
            "no error" },
        // A few bytes stayed; another window's view cut them back, and a window started the
        // same minute saved a note whose entry begins the same; then the note changed: that
        // other entry is not taken for the bytes that stayed, nor cut.
        { "a few bytes, cut back by another window, a note that begins the same", true,
            tool + " retry \"$(printf 'milk\\r\\neggs')\" " + std::to_string(first.size() + 4),
            { { tool + " view >/dev/null && " + tool + " save milk >/dev/null", "", "" },
                { "", " and bread", "no error" } },
            first + entryOf("milk") + entryOf("milk\r\neggs and bread") },
        // The same with the bytes that stayed ending on a line break, exactly the other
        // window's entry: a changed note leaves them be.
        { "a line, cut back by another window, a note that begins the same", true,
            tool + " retry \"$(printf 'milk\\r\\neggs')\" " + std::to_string(first.size() + 28),
            { { tool + " view >/dev/null && " + tool + " save milk >/dev/null", "", "" },
                { "", " and bread", "no error" } },
            first + entryOf("milk") + entryOf("milk\r\neggs and bread") },
        // Half stayed; another window's save completing it failed further on (its own file-size
        // limit, a reader still there), then a trim: the part, longer than the window knows, is
        // completed, for the same note and for a changed one.
        { "half, another window's completion failing further on, a trim", true, halfway,
            { { otherWindowFailing, "", "" }, { "", "", "no error" } }, trimmed + entryOf(note) },
        { "half, another window's completion failing further on, a trim, the note changed", true, halfway,
            { { otherWindowFailing, "", "" }, { "", " and more", "no error" } },
            trimmed + entryOf(note) + entryOf(note + " and more") },
        // A few bytes of a note that begins like the one saved before stayed; the user removed
        // them by hand with the first line: that earlier entry, at the end now, is not taken
        // for a part longer than the window knows.
        { "a few bytes, removed by hand with a trim, a note saved before that begins the same", true,
            tool + " retry \"$(printf 'first\\r\\nmore')\" " + std::to_string(first.size() + 10),
            { { "head -c -10 MyNotes.txt | tail -n +2 > edited && mv edited MyNotes.txt", "", "" },
                { "", "", "no error" } },
            trimmed + entryOf("first\r\nmore") },
        // The same bytes removed by hand (a new file), then a window started the same minute
        // saves the note saved before where they began: its entry is not taken over as a part
        // of this one under the record left with the old file.
        { "a few bytes, removed by hand, another window saving a note that begins the same", true,
            tool + " retry \"$(printf 'first\\r\\nmore')\" " + std::to_string(first.size() + 10),
            { { "head -c -10 MyNotes.txt > edited && mv edited MyNotes.txt && " + tool
                      + " save first >/dev/null",
                  "", "" },
                { "", "", "no error" } },
            first + entryOf("first") + entryOf("first\r\nmore") },
        // Half stayed; after a trim the user changed the note: the part goes, the new note is
        // saved alone.
        { "half, a trim, the note changed", true, halfway,
            { { trim, "", "" }, { "", " and one more line", "no error" } },
            trimmed + entryOf(note + " and one more line") },
        // The same, the sync after that cut failing (the sixth, after the record's copy for
        // the new file and the sync of its first bytes): the entry's own sync says whether the
        // save is safe.
        { "half, a trim, the note changed, the cut's sync failing", true,
            "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=6 " + halfway,
            { { trim, "", "" }, { "", " and one more line", "no error" } },
            trimmed + entryOf(note + " and one more line") },
        // Half stayed; the note changed, and its save failed too (the pending part could not
        // be completed); then a trim, and the changed note saved again: the part goes.
        { "half, the note changed and failing, a trim", true, halfway,
            { { "", "limited and more", "Disk Full" }, { trim, "", "" }, { "", " and more", "no error" } },
            trimmed + entryOf(note + " and more") },
    };
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", before);
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        int reader = test.reader ? ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC) : -1;
        RetryingWindow window(test.window);
        EXPECT_EQ(window.report(), test.firstReport) << test.what;
        for (const Step& step : test.steps) {
            if (step.shell.empty()) {
                window.pressSaveAgain(step.press);
                EXPECT_EQ(window.report(), step.report) << test.what;
                continue;
            }
            if (reader >= 0)
                ::close(reader);
            reader = -1;
            EXPECT_EQ(outputOf(step.shell), "") << test.what;
        }
        EXPECT_TRUE(fileBytes("MyNotes.txt") == test.expected)
            << test.what << ": " << sizeOf("MyNotes.txt") << " bytes, " << test.expected.size()
            << " expected";
        EXPECT_EQ(outputOf(tool + " view"), "no error\n") << test.what;
        EXPECT_FALSE(hasPendingRecord()) << test.what;
    }
}

TEST(SaveAttack, AHalfEntryBehindAGreaterThanGreaterThanLineIsCompletedAfterTheSaveWasKilled)
{
    // A `>>` line lands between the save's look at the journal and its write (held back 0.5 s
    // there), and the save is killed in the middle of its write, before it could note where
    // its bytes went: the next command finds the half entry after that line and completes it
    // there. Before, the half stayed and the next save was glued to it.
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    // Bigger than the record, so that the file-size limit stops the journal's write, not it.
    writeFileBytes("MyNotes.txt", old + noteOf(32 << 10, 4));
    ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
    const std::string first = fileBytes("MyNotes.txt");
    const std::string note = noteOf(8 << 10, 5);
    std::thread killed([&] {
        outputOf(
            "strace -qq -o /dev/null -e trace=writev,pwrite64 -e inject=pwrite64:delay_exit=500000:when=1 "
            "-e inject=writev:signal=KILL:when=3 "
            + tool + " retry '" + note + "' " + std::to_string(first.size() + 5 + 4096) + " </dev/null");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << "line\n";
    killed.join();
    ASSERT_EQ(sizeOf("MyNotes.txt"), first.size() + 5 + 4096);
    ASSERT_TRUE(hasPendingRecord());
    EXPECT_EQ(outputOf(tool + " view"), "no error\n");
    EXPECT_EQ(outputOf(tool + " save next"), "no error\n");
    EXPECT_TRUE(fileBytes("MyNotes.txt") == first + "line\n" + entryOf(note) + entryOf("next"))
        << sizeOf("MyNotes.txt") << " bytes";
    EXPECT_FALSE(hasPendingRecord());
}

TEST(SaveAttack, AFailedSaveIsFoundAtTheJournalsEndAfterTheUserRemovedOldLinesToMakeRoom)
{
    // "Disk Full" while another program reads the journal, with the whole entry written (the
    // journal's fsync failed) or half of it (a file-size limit); to make room the user removes
    // the journal's first line, by an editor that writes a new file or in place, or the entry
    // right before the failed one; then presses
    // Save again. Everything after that line moved back: the entry must still be there once,
    // whole, on its own line.
    struct Case {
        const char* what;
        std::string window;
        std::string removal;
        std::string expected;
    };
    const std::string tool = JOURNAL_TOOL;
    const std::string failingSync
        = "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 ";
    const std::string note = noteOf(8 << 10, 7);
    // Bigger than the record, so that the file-size limit stops the journal's write, not it.
    const std::string before = old + entryOf(noteOf(32 << 10, 4));
    const std::string first = before + entryOf("first");
    const std::string limit = " " + std::to_string(first.size() + 4096);
    const std::string newFile = "sed -i 1d MyNotes.txt";
    const std::string inPlace = "tail -n +2 MyNotes.txt > rest && cat rest > MyNotes.txt";
    // The entry right before the failed one, the likeliest to go.
    const std::string previous = "perl -0pi -e 's/2012-6-15\\(friday\\)9:5  first\\r\\n//' MyNotes.txt";
    const std::string firstLineGone = first.substr(old.size()) + entryOf(note);
    const std::string previousGone = before + entryOf(note);
    const Case cases[] = {
        { "whole, a new file", failingSync + tool + " retry '" + note + "'", newFile, firstLineGone },
        { "whole, in place", failingSync + tool + " retry '" + note + "'", inPlace, firstLineGone },
        { "half, a new file", tool + " retry '" + note + "'" + limit, newFile, firstLineGone },
        { "half, in place", tool + " retry '" + note + "'" + limit, inPlace, firstLineGone },
        { "whole, the entry before it", failingSync + tool + " retry '" + note + "'", previous,
            previousGone },
        { "half, the entry before it", tool + " retry '" + note + "'" + limit, previous, previousGone },
    };
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", before);
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        RetryingWindow window(test.window);
        EXPECT_EQ(window.report(), "Disk Full") << test.what;
        ::close(reader);
        EXPECT_EQ(outputOf(test.removal), "") << test.what;
        window.pressSaveAgain();
        EXPECT_EQ(window.report(), "no error") << test.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == test.expected)
            << test.what << ": " << sizeOf("MyNotes.txt") << " bytes";
        EXPECT_EQ(outputOf(tool + " view"), "no error\n") << test.what;
        EXPECT_FALSE(hasPendingRecord()) << test.what;
    }
}

TEST(SaveAttack, AnErrorWhileLookingForTheRecordOfAFailedSaveFailsTheNextSaveRatherThanGlueIt)
{
    // A save fails halfway while another program reads the journal (a file-size limit); the
    // user removes the journal's first line with an editor that writes a new file, so the
    // pending half's record is found only by a look through the state directory. Any error of
    // that look must fail the next save, which would otherwise go on after the half, glued to
    // it; once the error is gone, the next save completes the half first. That holds for a
    // place past the one in use too (a home on a server that is gone): the record may have
    // gone there while the first could not take it.
    struct Case {
        const char* what;
        std::string fault;
        // What the faulted save says; "(folder)" stands for the state directory's path, "(home)"
        // for the one in the home.
        std::string message;
    };
    const std::string tool = JOURNAL_TOOL;
    const std::string note = noteOf(8 << 10, 7);
    const std::string before = old + entryOf(noteOf(32 << 10, 4));
    const std::string first = before + entryOf("first");
    const std::string limit = " " + std::to_string(first.size() + 4096);
    const std::string unreadable = "Cannot read the folder of save records (folder): ";
    const Case cases[] = {
        { "opening the state directory",
            "strace -qq -o /dev/null -P \"$XDG_STATE_HOME\" -e trace=openat -e "
            "inject=openat:error=EIO:when=1 ",
            unreadable + "Input/output error" },
        { "reading it", "strace -qq -o /dev/null -e trace=getdents64 -e inject=getdents64:error=EIO:when=1 ",
            unreadable + "Input/output error" },
        { "no descriptor left to read it",
            "strace -qq -o /dev/null -e trace=fcntl -e inject=fcntl:error=EMFILE:when=1 ",
            "Too many open files" },
        { "a dead home past the state directory in use",
            "mkdir home && HOME=\"$PWD/home\" strace -qq -o /dev/null -P \"$PWD/home\" -e trace=openat "
            "-e inject=openat:error=ENOTCONN ",
            "Cannot read the folder of save records (home): Transport endpoint is not connected" },
    };
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        std::string message = test.message;
        if (const std::size_t at = message.find("(folder)"); at != std::string::npos)
            message.replace(at, 8, std::string(std::getenv("XDG_STATE_HOME")) + "/quillomat");
        if (const std::size_t at = message.find("(home)"); at != std::string::npos)
            message.replace(at, 6, fs::current_path().string() + "/home/.local/state/quillomat");
        writeFileBytes("MyNotes.txt", before);
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        {
            RetryingWindow window(tool + " retry '" + note + "'" + limit);
            EXPECT_EQ(window.report(), "Disk Full") << test.what;
        }
        ::close(reader);
        EXPECT_EQ(outputOf("sed -i 1d MyNotes.txt"), "") << test.what;
        const std::string trimmed = fileBytes("MyNotes.txt");
        EXPECT_EQ(outputOf(test.fault + tool + " save other"), message + "\n") << test.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == trimmed) << test.what;
        EXPECT_EQ(outputOf(tool + " save other"), "no error\n") << test.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == first.substr(old.size()) + entryOf(note) + entryOf("other"))
            << test.what << ": " << sizeOf("MyNotes.txt") << " bytes";
    }
}

TEST(SaveAttack, ADeadHomePastTheStateDirectoryInUseStopsNoSaveOfAJournalThatEndsALine)
{
    // Records go to XDG_STATE_HOME; the home's place, from a time that could not be used,
    // answers with errors (a server that is gone, a failing disk): on its open, on its read.
    // Where the journal ends with a line break, no
    // record there could keep an entry from being glued: Save and view go on. Where it ends
    // inside a line, see above.
    const std::string tool = JOURNAL_TOOL;
    const std::string home = "HOME=\"$PWD/home\" strace -qq -o /dev/null -P \"$PWD/home";
    const std::string place = "/.local/state/quillomat";
    for (const std::string& fault : {
             home + "\" -e trace=openat -e inject=openat:error=ENOTCONN ",
             home + place + "\" -e trace=getdents64 -e inject=getdents64:error=EIO ",
         }) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", old);
        ASSERT_EQ(outputOf(tool + " save first"), "no error\n");
        fs::create_directories("home" + place);
        fs::permissions("home/.local/state/quillomat", fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_EQ(outputOf(fault + tool + " save second"), "no error\n") << fault;
        EXPECT_EQ(outputOf(fault + tool + " view"), "no error\n") << fault;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("first") + entryOf("second")) << fault;
    }
}

TEST(SaveAttack, AFailedSavesFewBytesMovedByARemovedLineAreCompletedBeforeTheNextSave)
{
    // A save fails 30 bytes into its entry (the stamp and a few characters) while another
    // program reads the journal; the user removes the first line, leaving fewer than 64 bytes
    // before them. Another window's save must complete them first, not glue its entry to them.
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    const std::string note = "Buy new tyres for the car before winter";
    // A long first line, so that the file-size limit stops the journal's write, not the record's.
    const std::string first = entryOf(std::string(300, 'o'));
    writeFileBytes("MyNotes.txt", first + entryOf("Buy bread"));
    const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
    {
        RetryingWindow window(tool + " retry '" + note + "' " + std::to_string(first.size() + 33 + 30));
        EXPECT_EQ(window.report(), "Disk Full");
    }
    ::close(reader);
    ASSERT_EQ(fileBytes("MyNotes.txt"), first + entryOf("Buy bread") + entryOf(note).substr(0, 30));
    EXPECT_EQ(outputOf("tail -n +2 MyNotes.txt > rest && cat rest > MyNotes.txt"), "");
    EXPECT_EQ(outputOf(tool + " save 'Buy milk'"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), entryOf("Buy bread") + entryOf(note) + entryOf("Buy milk"));
}

const std::string tyresNote = "Buy new tyres for the car before winter";
const std::string keptLines = entryOf("Buy bread") + entryOf("Buy eggs");

// A window's save of `tyresNote` failed 30 bytes into its entry while another program read the
// journal; an editor then wrote the journal anew without its first line, so the record stays
// with the old file, and the journal is `keptLines` and those bytes.
void leaveFewBytesInAJournalWrittenAnew()
{
    const std::string first = entryOf(std::string(300, 'o'));
    writeFileBytes("MyNotes.txt", first + keptLines);
    const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
    {
        RetryingWindow window(std::string(JOURNAL_TOOL) + " retry '" + tyresNote + "' "
            + std::to_string(first.size() + keptLines.size() + 30));
        EXPECT_EQ(window.report(), "Disk Full");
    }
    ::close(reader);
    EXPECT_EQ(outputOf("sed -i 1d MyNotes.txt"), "");
}

TEST(SaveAttack, ACopyOfARecordForAJournalWrittenAnewThatWasStoppedIsMadeAgain)
{
    // A save fails 30 bytes into its entry while another program reads the journal; an editor
    // writes the journal anew without its first line (the record stays with the old file);
    // another window's save is killed, or fails, while it copies the record for the new file.
    // The next save must make the copy again and complete the bytes first: the stopped copy,
    // taken for a record whose save never reached the journal, was dropped, and that save
    // glued to the bytes.
    const std::string tool = JOURNAL_TOOL;
    const std::string& note = tyresNote;
    const std::string& kept = keptLines;
    const struct {
        const char* fault;
        const char* report;
    } cases[] = {
        { "pwrite64:signal=KILL:when=2", "" },
        { "pwrite64:signal=KILL:when=3", "" },
        { "fsync:signal=KILL:when=2", "" },
        { "pwrite64:error=EIO:when=3", "Disk Full\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fault);
        const ScratchDirectory scratch;
        leaveFewBytesInAJournalWrittenAnew();
        EXPECT_EQ(outputOf(std::string("strace -qq -o /dev/null -e trace=pwrite64,fsync -e inject=")
                      + test.fault + " " + tool + " save 'Buy milk'"),
            test.report);
        ASSERT_EQ(fileBytes("MyNotes.txt"), kept + entryOf(note).substr(0, 30));
        EXPECT_EQ(outputOf(tool + " save 'Buy rice'"), "no error\n");
        EXPECT_EQ(fileBytes("MyNotes.txt"), kept + entryOf(note) + entryOf("Buy rice"));
    }
}

TEST(SaveAttack, ASaveThatWaitedForAnotherWindowsStoppedCopyOfARecordMakesItAgain)
{
    // As above, but the next save starts while the other window is still copying the record
    // (its sync held 2 s, a slow stick), and waits for it; that window is then killed, or the
    // copy's last write fails, before the copy is whole. The waiting save must make the copy
    // again rather than take it for a save that never began and glue its entry to the bytes.
    const std::string tool = JOURNAL_TOOL;
    const std::string& note = tyresNote;
    const std::string& kept = keptLines;
    const struct {
        const char* fault;
        const char* stop;
        const char* report;
    } cases[] = {
        { "", "pkill -KILL -P $copier", "" },
        { " -e inject=pwrite64:error=EIO:when=4", "true", "Disk Full\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.report);
        const ScratchDirectory scratch;
        leaveFewBytesInAJournalWrittenAnew();
        EXPECT_EQ(outputOf("strace -f -qq -o /dev/null -e trace=fsync,pwrite64 -e "
                           "inject=fsync:delay_enter=2000000:when=2"
                      + std::string(test.fault) + " " + tool
                      + " save 'Buy milk' > copier.out 2>/dev/null & copier=$!; sleep 0.5; " + tool
                      + " save 'Buy rice' > saver.out & saver=$!; sleep 0.7; " + test.stop
                      + "; wait $saver; wait $copier; cat copier.out saver.out"),
            std::string(test.report) + "no error\n");
        EXPECT_EQ(fileBytes("MyNotes.txt"), kept + entryOf(note) + entryOf("Buy rice"));
    }
}

TEST(SaveAttack, ARepairOfFewBytesMovedByARemovedLineKilledBeforeItsWriteIsCompletedByTheNextCommand)
{
    // As above, but the other window's save is killed once its repair has noted where the
    // bytes went (the record's sync after the note), or before it wrote the rest: the anchor
    // is gone, so the next command must find them where the repair noted, not drop the record
    // and glue the next entry to them.
    const std::string tool = JOURNAL_TOOL;
    const std::string note = "Buy new tyres for the car before winter";
    const std::string first = entryOf(std::string(300, 'o'));
    for (const char* kill : { "fsync:signal=KILL:when=1", "writev:signal=KILL:when=1" }) {
        for (const std::string next : { "view", "save 'Buy milk'" }) {
            SCOPED_TRACE(std::string(kill) + ", " + next);
            const ScratchDirectory scratch;
            writeFileBytes("MyNotes.txt", first + entryOf("Buy bread"));
            const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
            {
                RetryingWindow window(
                    tool + " retry '" + note + "' " + std::to_string(first.size() + 33 + 30));
                EXPECT_EQ(window.report(), "Disk Full");
            }
            ::close(reader);
            EXPECT_EQ(outputOf("tail -n +2 MyNotes.txt > rest && cat rest > MyNotes.txt"), "");
            EXPECT_EQ(outputOf(std::string("strace -qq -o /dev/null -e trace=fsync,writev -e inject=") + kill
                          + " " + tool + " save 'Buy eggs'"),
                "");
            ASSERT_EQ(fileBytes("MyNotes.txt"), entryOf("Buy bread") + entryOf(note).substr(0, 30));
            EXPECT_EQ(outputOf(tool + " " + next), "no error\n");
            EXPECT_EQ(outputOf(tool + " save 'Buy rice'"), "no error\n");
            const std::string milk = next == "view" ? "" : entryOf("Buy milk");
            EXPECT_EQ(
                fileBytes("MyNotes.txt"), entryOf("Buy bread") + entryOf(note) + milk + entryOf("Buy rice"));
        }
    }
}

TEST(SaveAttack, ASecondSaveOfTheSameNoteThatFailedIsNotTakenForTheFirstAfterTheUserRemovedOldLines)
{
    // One window saves a note, then the same note again (the same minute, the same bytes);
    // the second fails while another program reads the journal; a view cuts it back once the
    // reader is gone; the user removes an old line to make room and presses Save again. The
    // first save at the journal's end is not the failed one: the note must be there twice.
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    ASSERT_EQ(outputOf(tool + " view"), "no error\n");
    const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
    // The second save's journal fsync: after the first save's three and the second's record.
    RetryingWindow window(
        "strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=5 " + tool + " retry hunter2");
    EXPECT_EQ(window.report(), "no error");
    window.pressSaveAgain();
    EXPECT_EQ(window.report(), "Disk Full");
    ::close(reader);
    EXPECT_EQ(outputOf(tool + " view"), "no error\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("hunter2"));
    EXPECT_EQ(outputOf("sed -i 1d MyNotes.txt"), "");
    window.pressSaveAgain();
    EXPECT_EQ(window.report(), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), entryOf("hunter2") + entryOf("hunter2"));
}

TEST(SaveAttack, TheSameNoteSavedTwiceInOneWindowIsThereTwiceWhenARecordCouldNotBeEmptied)
{
    // The first save succeeds but its record cannot be emptied (an I/O error on the state
    // directory's disk), so the second save finds a record over a whole entry equal to its
    // own: the window's stamp is its start, so the bytes are the same. It is not a retry.
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    const std::string tool = JOURNAL_TOOL;
    RetryingWindow window("strace -qq -o /dev/null -e trace=ftruncate -e inject=ftruncate:error=EIO:when=2 "
        + tool + " retry took-pill");
    EXPECT_EQ(window.report(), "no error");
    EXPECT_TRUE(hasPendingRecord());
    window.pressSaveAgain();
    EXPECT_EQ(window.report(), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("took-pill") + entryOf("took-pill"));
}

// The journal `before`, then a save of `entry` cut short after its first `present` bytes,
// with its record.
void leaveCutShort(const std::string& entry, std::size_t present, const std::string& before)
{
    writeFileBytes("MyNotes.txt", before);
    struct stat status { };
    ASSERT_EQ(::stat("MyNotes.txt", &status), 0);
    const std::string_view pieces[] = { entry };
    journal::IntentRecord::open(status, true)
        ->write(status,
            std::string_view(before).substr(before.size() - std::min<std::size_t>(before.size(), 64)),
            pieces);
    std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << entry.substr(0, present);
}

// A program appending 100 lines with `>>`, one open each, `pause` apart, from the moment the
// journal has grown by `growth` bytes past a save cut short after 1000 bytes. Exits 0 when all
// went in.
pid_t startWriterOnceGrownBy(std::uintmax_t growth, std::chrono::milliseconds pause)
{
    const pid_t writer = ::fork();
    if (writer != 0)
        return writer;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sizeOf("MyNotes.txt") < old.size() + 1000 + growth)
        if (std::chrono::steady_clock::now() > giveUp)
            std::_Exit(2);
    for (int line = 0; line < 100; ++line) {
        const std::string text = "writer line " + std::to_string(line) + "\n";
        const int fd = ::open("MyNotes.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::_Exit(1);
        ::close(fd);
        std::this_thread::sleep_for(pause);
    }
    std::_Exit(0);
}

// What that writer appends.
std::string writerLines()
{
    std::string lines;
    for (int line = 0; line < 100; ++line)
        lines += "writer line " + std::to_string(line) + "\n";
    return lines;
}

TEST(SaveAttack, ARepairWithoutALeaseNeverLetsAGreaterThanGreaterThanWriterIntoTheEntry)
{
    // A 64 MB save cut short after its first 1000 bytes; another window shows the journal, so
    // no lease is to be had; a writer appends lines with `>>` from the moment the repair has
    // put 2 MB more into the journal. Its lines must come after the entry, not inside it.
    const std::string note = noteOf(64 << 20, 5);
    const std::string entry = entryOf(note);
    for (int run = 0; run < 2; ++run) {
        const ScratchDirectory scratch;
        leaveCutShort(entry, 1000);
        const int window = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        const pid_t writer = startWriterOnceGrownBy(2 << 20, std::chrono::milliseconds(0));
        EXPECT_EQ(failureOf(view), "no error");
        int exit = 0;
        ::waitpid(writer, &exit, 0);
        ASSERT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "run " << run;
        const std::string theirs = writerLines();
        const std::string journal = fileBytes("MyNotes.txt");
        EXPECT_TRUE(journal == old + entry + theirs)
            << "run " << run << ": the entry's end is at " << journal.find(entry.substr(entry.size() - 100));
        EXPECT_FALSE(hasPendingRecord());
        ::close(window);
    }
}

// A program that appends one line with `>>` after `delay`; appendedLine() waits for it and
// says whether the line went in.
const std::string appendedLineText = "a line appended meanwhile\n";

pid_t appendLineAfter(std::chrono::milliseconds delay)
{
    const pid_t writer = ::fork();
    if (writer == 0) {
        std::this_thread::sleep_for(delay);
        const int fd = ::open("MyNotes.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
        const auto size = static_cast<ssize_t>(appendedLineText.size());
        std::_Exit(fd >= 0 && ::write(fd, appendedLineText.data(), appendedLineText.size()) == size ? 0 : 1);
    }
    return writer;
}

bool appendedLine(pid_t writer)
{
    int exit = 0;
    ::waitpid(writer, &exit, 0);
    return WIFEXITED(exit) && WEXITSTATUS(exit) == 0;
}

TEST(SaveAttack, ALineAppendedWhileARepairLooksForTheEntryComesAfterIt)
{
    // A 3 MB save cut short halfway; the next view reads slowly (a stick, a cold disk: every
    // read held 0.3 s, some 9 s for the record and the half), and 3 s into its reading of the
    // record and the half a program appends a line with `>>`. The line must come after the
    // completed entry, not after the half, which would leave the entry torn for good.
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    const std::string entry = entryOf(noteOf(3 << 20, 8));
    leaveCutShort(entry, entry.size() / 2);
    const pid_t writer = appendLineAfter(std::chrono::seconds(3));
    EXPECT_EQ(outputOf("strace -qq -o /dev/null -e trace=pread64 -e inject=pread64:delay_exit=300000 " + tool
                  + " view"),
        "no error\n");
    EXPECT_TRUE(appendedLine(writer));
    EXPECT_TRUE(fileBytes("MyNotes.txt") == old + entry + appendedLineText)
        << sizeOf("MyNotes.txt") << " bytes";
    EXPECT_FALSE(hasPendingRecord());
}

TEST(SaveAttack, ALineAppendedWhileARetryLooksAtItsPendingBytesComesAfterTheEntry)
{
    // A 3 MB save fails halfway while another program reads the journal; the user makes the
    // journal 0640, so the half stays pending, or an editor writes it anew unchanged and
    // shared with the group, so that only the window's memory tells of the half (a record is
    // never taken over for a file others may write); the retry reads slowly (every read held
    // 0.3 s), and 1.5 s into it a program appends a line with `>>`. The line must come after
    // the whole entry: let in between the look at the half and its completion, it made the
    // retry give the completion up and save the whole note again after the half.
    const std::string tool = JOURNAL_TOOL;
    const std::string note = noteOf(3 << 20, 9);
    for (const char* change :
        { "chmod 640 MyNotes.txt", "cp MyNotes.txt x && chmod 664 x && mv x MyNotes.txt" }) {
        SCOPED_TRACE(change);
        const ScratchDirectory scratch;
        writeFileBytes("note", note);
        writeFileBytes("MyNotes.txt", entryOf(noteOf(3 << 20, 2)));
        const int reader = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        RetryingWindow window("strace -qq -o /dev/null -e trace=pread64 -e inject=pread64:delay_exit=300000 "
            + tool + " retry @note " + std::to_string(sizeOf("MyNotes.txt") + note.size() / 2));
        EXPECT_EQ(window.report(), "Disk Full");
        ::close(reader);
        EXPECT_EQ(outputOf(change), "");
        const std::string before = fileBytes("MyNotes.txt");
        const pid_t writer = appendLineAfter(std::chrono::milliseconds(1500));
        window.pressSaveAgain();
        EXPECT_EQ(window.report(), "no error");
        EXPECT_TRUE(appendedLine(writer));
        const std::string expected = entryOf(noteOf(3 << 20, 2)) + entryOf(note) + appendedLineText;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == expected)
            << sizeOf("MyNotes.txt") << " bytes, " << before.size();
    }
}

TEST(SaveAttack, ALeasedRepairThatAnotherProgramWaitsForNeverLetsItsLinesIntoTheEntry)
{
    // A 20 MB save cut short after its first 1000 bytes; the view's repair holds the lease and
    // writes 1 MB at a time, each write made to take 0.3 s (a slow stick). A `>>` writer opens
    // the journal once 2 MB more are in, and waits for the lease. The kernel takes the lease
    // away when the break time runs out (made 1 s in the first case, 45 s by default); in the
    // second the address space is too small to write the rest at once, so the pieces must go
    // on under the lease. The writer's lines must come after the entry, not inside it, and the
    // entry must not stay torn.
    struct Case {
        const char* what;
        const char* breakTime;
        const char* limit;
    };
    const Case cases[]
        = { { "the lease taken away", "1", "" },
#if !defined(__SANITIZE_ADDRESS__) // it reserves far more address space than any limit allows
              { "no room to map the rest", nullptr, "ulimit -v 24000; " },
#endif
          };
    std::string breakTime;
    std::getline(std::ifstream("/proc/sys/fs/lease-break-time"), breakTime);
    ASSERT_FALSE(breakTime.empty());
    const std::string note = noteOf(20 << 20, 6);
    const std::string entry = entryOf(note);
    const std::string theirs = writerLines();
    for (const Case& test : cases) {
        if (test.breakTime) {
            ASSERT_TRUE(std::ofstream("/proc/sys/fs/lease-break-time") << test.breakTime << "\n");
        }
        const ScratchDirectory scratch;
        leaveCutShort(entry, 1000);
        const pid_t writer = startWriterOnceGrownBy(2 << 20, std::chrono::milliseconds(20));
        EXPECT_EQ(outputOf(std::string(test.limit)
                      + "strace -qq -o /dev/null -e trace=writev -e inject=writev:delay_exit=300000 "
                      + JOURNAL_TOOL + " view"),
            "no error\n")
            << test.what;
        int exit = 0;
        ::waitpid(writer, &exit, 0);
        std::ofstream("/proc/sys/fs/lease-break-time") << breakTime << "\n";
        ASSERT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << test.what;
        const std::string journal = fileBytes("MyNotes.txt");
        EXPECT_TRUE(journal == old + entry + theirs)
            << test.what << ": the writer's first line is at " << journal.find("writer line 0") << " of "
            << journal.size();
        EXPECT_FALSE(hasPendingRecord()) << test.what;
    }
}

// A process holding a shared flock on the journal until killed, as `flock -s MyNotes.txt
// sleep 600` does; as uid 65534 when `otherUser`. When `lockerExits`, the process that took
// the lock ends and a child of its keeps the descriptor, so /proc/locks names a process gone.
// Returns the process that keeps the lock, once it is held; `locker`, when given, is set to
// the process that took it.
pid_t holdSharedLock(
    bool otherUser, bool lockerExits = false, bool ownMountNamespace = false, pid_t* locker = nullptr)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(1);
        // As a service with a private /tmp has, or `unshare -m`: every mount under a new id.
        if (ownMountNamespace && ::unshare(CLONE_NEWNS) != 0)
            std::_Exit(1);
        const int fd = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_SH) != 0)
            std::_Exit(1);
        if (lockerExits && ::fork() != 0)
            std::_Exit(0);
        const pid_t keeper = ::getpid();
        if (::write(ends[1], &keeper, sizeof keeper) != sizeof keeper)
            std::_Exit(1);
        ::pause();
        std::_Exit(0);
    }
    ::close(ends[1]);
    pid_t keeper = -1;
    if (::read(ends[0], &keeper, sizeof keeper) != sizeof keeper)
        keeper = -1;
    ::close(ends[0]);
    if (lockerExits)
        ::waitpid(child, nullptr, 0);
    if (locker)
        *locker = child;
    return keeper;
}

TEST(SaveAttack, AnotherUsersLockOnTheJournalStopsNeitherSaveNorView)
{
    // Another user who may read the journal (mode 0644) holds a shared flock on it for good:
    // the process that took it still there, or gone with a child of its holding it.
    const auto viewed = [] {
        auto bytes = JournalFile::openForReading().releaseForReading();
        std::string text(bytes->length(), '\0');
        text.resize(bytes->readAt(0, text.data(), text.size()));
        return text;
    };
    const auto stop = [](pid_t holder) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    };
    for (const bool lockerExits : { false, true }) {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", old);
        ASSERT_EQ(::chmod("MyNotes.txt", 0644), 0);
        const pid_t theirs = holdSharedLock(true, lockerExits);
        ASSERT_GT(theirs, 0);
        EXPECT_EQ(failureOfSave("mine"), "no error") << lockerExits;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("mine")) << lockerExits;
        std::string shown;
        EXPECT_EQ(failureOf([&] { shown = viewed(); }), "no error") << lockerExits;
        EXPECT_EQ(shown, old + entryOf("mine")) << lockerExits;

        // A save of ours cut short is completed before the next one, lock or not.
        {
            struct stat status { };
            ASSERT_EQ(::stat("MyNotes.txt", &status), 0);
            const std::string entry = entryOf("half of it");
            const std::string_view pieces[] = { entry };
            journal::IntentRecord::open(status, true)->write(status, old + entryOf("mine"), pieces);
            std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << prefix + "half";
        }
        EXPECT_EQ(failureOfSave("more"), "no error") << lockerExits;
        const std::string saved = old + entryOf("mine") + entryOf("half of it") + entryOf("more");
        EXPECT_EQ(fileBytes("MyNotes.txt"), saved) << lockerExits;
        EXPECT_FALSE(hasPendingRecord()) << lockerExits;

        // Without the lock, no entry is glued to a line another program left unfinished: Save
        // is refused, view shows the journal as it stands.
        std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << "their line, unfinished";
        EXPECT_EQ(failureOfSave("glued"), "Access denied") << lockerExits;
        EXPECT_EQ(failureOf([&] { shown = viewed(); }), "no error") << lockerExits;
        EXPECT_EQ(shown, saved + "their line, unfinished") << lockerExits;

        // A lock of the user's own beside theirs is waited for, and then is "Access denied".
        writeFileBytes("MyNotes.txt", old);
        const pid_t ours = holdSharedLock(false);
        ASSERT_GT(ours, 0);
        EXPECT_EQ(failureOfSave("mine"), "Access denied") << lockerExits;
        EXPECT_EQ(failureOf(view), "Access denied") << lockerExits;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old) << lockerExits;
        stop(ours);
        // So is one held from a mount namespace of its own.
        const pid_t oursElsewhere = holdSharedLock(false, false, true);
        ASSERT_GT(oursElsewhere, 0);
        EXPECT_EQ(failureOfSave("mine"), "Access denied") << lockerExits;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old) << lockerExits;
        stop(oursElsewhere);
        stop(theirs);
    }
}

// Saves `note` while a process of the same user holds a POSIX read lock on the journal, as NFS
// and CIFS make of a flock.
std::string failureOfSaveBesidePosixLock(const std::string& note)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open("MyNotes.txt", O_RDONLY | O_CLOEXEC);
        struct flock posix { };
        posix.l_type = F_RDLCK;
        posix.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &posix) != 0 || ::write(ends[1], "+", 1) != 1)
            std::_Exit(1);
        ::pause();
        std::_Exit(0);
    }
    ::close(ends[1]);
    char ready = 0;
    const bool held = ::read(ends[0], &ready, 1) == 1;
    ::close(ends[0]);
    const std::string failure = held ? failureOfSave(note) : "the holder failed";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return failure;
}

// A shared flock on the journal taken by a root process that then ends, its descriptor kept
// by a child; then, when the kernel allows choosing the next pid, a process of uid 65534 that
// is not dumpable (it changed its ids) on the pid of the process that took the lock, which
// /proc/locks still names. Returns the processes to stop, or nothing when that pid could not
// be had.
std::optional<std::array<pid_t, 2>> lockWhoseTakersPidCameRound()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        pid_t taker = -1;
        const pid_t keeper = holdSharedLock(false, true, false, &taker);
        if (keeper <= 0)
            return std::nullopt;
        if (!(std::ofstream("/proc/sys/kernel/ns_last_pid") << taker - 1 << std::flush)) {
            ::kill(keeper, SIGKILL);
            return std::nullopt;
        }
        const pid_t reused = ::fork();
        if (reused == 0) {
            if (::getpid() != taker || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0
                || ::setuid(65534) != 0)
                std::_Exit(1);
            ::pause();
            std::_Exit(0);
        }
        if (reused == taker)
            return std::array<pid_t, 2> { keeper, reused };
        ::kill(keeper, SIGKILL);
        ::kill(reused, SIGKILL);
        ::waitpid(reused, nullptr, 0);
    }
    return std::nullopt;
}

TEST(SaveAttack, OnlyADescriptorOfTheUsersMakesALockOnTheJournalTheirs)
{
    // Another user's lock must not be taken for the user's by anything that user can arrange:
    // a pid that came round, or a mode the journal was given after they locked it. A lock of
    // the user's is known by its descriptor, a POSIX one too (as NFS makes of a flock).
    const ScratchDirectory scratch;
    fs::create_directory("mine");
    writeFileBytes("mine/MyNotes.txt", old);
    ASSERT_EQ(::chown("mine", 65534, 65534), 0);
    ASSERT_EQ(::chown("mine/MyNotes.txt", 65534, 65534), 0);
    ASSERT_EQ(::chmod("mine/MyNotes.txt", 0644), 0);
    fs::current_path("mine");

    // Root's lock left to a child once its taker ended, that pid then given to a process of
    // uid 65534 that is not dumpable (ssh-agent, a setuid program), which /proc/locks names.
    if (const auto processes = lockWhoseTakersPidCameRound()) {
        EXPECT_EQ(runUnprivileged([] { return failureOfSave("mine"); }), "no error");
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("mine"));
        for (const pid_t process : *processes) {
            ::kill(process, SIGKILL);
            ::waitpid(process, nullptr, 0);
        }
    } else {
        std::printf("the next pid cannot be chosen here: the pid that came round is not tried\n");
    }

    // Root's lock taken while the journal was 0644, which uid 65534 then makes private.
    writeFileBytes("MyNotes.txt", old);
    const pid_t root = holdSharedLock(false);
    ASSERT_GT(root, 0);
    ASSERT_EQ(::chmod("MyNotes.txt", 0600), 0);
    EXPECT_EQ(runUnprivileged([] { return failureOfSave("mine"); }), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("mine"));
    ::kill(root, SIGKILL);
    ::waitpid(root, nullptr, 0);
    ASSERT_EQ(::chmod("MyNotes.txt", 0644), 0);

    // A POSIX lock of ours beside uid 65534's flock: a POSIX lock alone does not keep a flock
    // out on a local file system.
    writeFileBytes("MyNotes.txt", old);
    const pid_t theirs = holdSharedLock(true);
    ASSERT_GT(theirs, 0);
    EXPECT_EQ(failureOfSaveBesidePosixLock("mine"), "Access denied");
    ::kill(theirs, SIGKILL);
    ::waitpid(theirs, nullptr, 0);
    EXPECT_EQ(fileBytes("MyNotes.txt"), old);
    fs::current_path(scratch.path());
}

TEST(SaveAttack, AnotherUsersLockBesideAFileSystemThatNoLongerAnswersNeverHangsSaveOrView)
{
    // A program of the user's own has a file open on a FUSE mount whose daemon no longer
    // answers (sshfs after the network went away, a stick pulled while mounted), and another
    // user holds a lock on the journal: looking for the user's own holders of the journal's
    // lock must not ask that mount anything. Before, Save and view waited for good.
    const ScratchDirectory scratch;
    fs::create_directory("disk");
    std::string device;
    if (FILE* output = ::popen("truncate -s 16M image && mkfs.exfat image >/dev/null 2>&1 && "
                               "losetup -f --show image 2>/dev/null",
            "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, output))
            device = std::string(line).substr(0, std::strcspn(line, "\n"));
        ::pclose(output);
    }
    ASSERT_NE(::access("/sbin/mount.exfat-fuse", X_OK), -1) << "scripts/install-deps installs exfat-fuse";
    if (device.empty()
        || std::system(("mount.exfat-fuse " + device + " disk >/dev/null 2>&1").c_str()) != 0) {
        std::printf("loop devices or FUSE are not allowed here\n");
        if (!device.empty())
            std::system(("losetup -d " + device).c_str());
        return;
    }
    writeFileBytes("disk/file", "data");
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int fd = ::open("disk/file", O_RDONLY);
        ::pause();
        std::_Exit(fd < 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Anchored, so that the shell running pgrep does not match.
    std::string daemon = outputOf("pgrep -f '^mount.exfat-fuse " + device + " disk$'");
    daemon.erase(daemon.find_last_not_of('\n') + 1);
    // Whatever fails below, the daemon answers again and the mount goes: a stopped one would
    // hang every later look at the mount, the scratch directory's removal included.
    struct CleanUp {
        std::string daemon;
        std::string device;
        pid_t reader;
        ~CleanUp()
        {
            if (!daemon.empty())
                std::system(("kill -CONT " + daemon).c_str());
            ::kill(reader, SIGKILL);
            ::waitpid(reader, nullptr, 0);
            std::system(("umount disk; losetup -d " + device).c_str());
        }
    } cleanUp { daemon, device, reader };
    ASSERT_FALSE(daemon.empty());
    ASSERT_EQ(daemon.find('\n'), std::string::npos) << daemon;
    ASSERT_EQ(std::system(("kill -STOP " + daemon).c_str()), 0);
    // Past the FUSE attribute cache's second, so that a look at the file asks the daemon.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    writeFileBytes("MyNotes.txt", old);
    ASSERT_EQ(::chmod("MyNotes.txt", 0644), 0);
    const pid_t theirs = holdSharedLock(true);
    ASSERT_GT(theirs, 0);
    const std::string tool = JOURNAL_TOOL;
    EXPECT_EQ(outputOf("timeout 20 " + tool + " save mine; echo $?"), "no error\n0\n");
    EXPECT_EQ(outputOf("timeout 20 " + tool + " view; echo $?"), "no error\n0\n");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + entryOf("mine"));

    ::kill(theirs, SIGKILL);
    ::waitpid(theirs, nullptr, 0);
}

TEST(SaveAttack, ARepairKilledAfterSecondsOfSlowWritesIsCompletedByTheNext)
{
    // A 20 MB entry cut short after 1000 bytes; a view completes it a megabyte at a time, each
    // write taking 0.3 s (a slow stick), and is killed after 3.5 s. Its own writes must not
    // be taken for someone else's change by the next command.
    const std::string tool = JOURNAL_TOOL;
    const ScratchDirectory scratch;
    writeFileBytes("MyNotes.txt", old);
    const std::string entry = entryOf(noteOf(20 << 20, 6));
    struct stat status { };
    ASSERT_EQ(::stat("MyNotes.txt", &status), 0);
    const std::string_view pieces[] = { entry };
    journal::IntentRecord::open(status, true)->write(status, old, pieces);
    std::ofstream("MyNotes.txt", std::ios::binary | std::ios::app) << entry.substr(0, 1000);
    outputOf("strace -qq -o /dev/null -e trace=writev -e inject=writev:delay_exit=300000 " + tool
        + " view & s=$!; sleep 3.5; kill -KILL $(pgrep -P $s); wait");
    ASSERT_GT(sizeOf("MyNotes.txt"), old.size() + 1000 + (2 << 20));
    ASSERT_LT(sizeOf("MyNotes.txt"), (old + entry).size());
    EXPECT_EQ(outputOf(tool + " view"), "no error\n");
    EXPECT_EQ(outputOf(tool + " save other"), "no error\n");
    EXPECT_TRUE(fileBytes("MyNotes.txt") == old + entry + entryOf("other"))
        << sizeOf("MyNotes.txt") << " bytes";
}

TEST(SaveAttack, ALineRemovedAfterASaveKilledBeforeItsRecordWasEmptiedStaysRemoved)
{
    // A two-line save killed between the journal's sync and the emptying of its record (the
    // second ftruncate of the save); the user removes the note's last line in place, a few
    // seconds later. The record would take the journal for a save cut short.
    const std::string tool = JOURNAL_TOOL;
    const std::string note = "wifi is homenet\r\npassword hunter2";
    const std::string kept = old + prefix + "wifi is homenet\r\n";
    {
        const ScratchDirectory scratch;
        writeFileBytes("MyNotes.txt", old);
        outputOf("strace -qq -o /dev/null -e trace=ftruncate -e inject=ftruncate:signal=KILL:when=2 " + tool
            + " save '" + note + "'");
        ASSERT_EQ(fileBytes("MyNotes.txt"), old + entryOf(note));
        ASSERT_TRUE(hasPendingRecord());
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        ASSERT_EQ(::truncate("MyNotes.txt", static_cast<off_t>(kept.size())), 0);
        // Then the record's own status changes (a `chmod -R` of the state directory, a backup
        // tool): what the repair goes by is in the record, not in its file's times.
        ASSERT_EQ(::chmod(recordPath().c_str(), 0600), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, recordPath().c_str(), nullptr, 0), 0);
        EXPECT_EQ(outputOf(tool + " view"), "no error\n");
        EXPECT_EQ(fileBytes("MyNotes.txt"), kept);
        EXPECT_FALSE(hasPendingRecord());
        EXPECT_EQ(outputOf(tool + " save next"), "no error\n");
        EXPECT_EQ(fileBytes("MyNotes.txt"), kept + entryOf("next"));
    }
    // A save killed in the middle of its write is still completed, however long after, and
    // whatever changed the journal's status meanwhile, its modification time included within
    // what the write could take at 1 MB/s (FUSE and NFS stamp the file at every piece of a
    // long write).
    const ScratchDirectory scratch;
    const std::string big = noteOf(32 << 20, 9);
    // A kill that comes after the whole write is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        writeFileBytes("MyNotes.txt", old);
        killSaveMidway(big, old.size());
        if (sizeOf("MyNotes.txt") < (old + entryOf(big)).size())
            break;
    }
    ASSERT_LT(sizeOf("MyNotes.txt"), (old + entryOf(big)).size());
    // Past what a write of ours can account for: 2 s and the entry's size at 16 MB/s.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300 + entryOf(big).size() / 16000));
    ASSERT_EQ(::chmod("MyNotes.txt", 0640), 0);
    ASSERT_EQ(::link("MyNotes.txt", "another name"), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, "MyNotes.txt", nullptr, 0), 0);
    EXPECT_EQ(failureOf(view), "no error");
    EXPECT_TRUE(fileBytes("MyNotes.txt") == old + entryOf(big)) << sizeOf("MyNotes.txt") << " bytes";
    EXPECT_FALSE(hasPendingRecord());
}

TEST(SaveAttack, ASaveKilledInItsWriteIsCompletedAfterTheUserRemovedOldLinesBeforeIt)
{
    // A save killed halfway through its write; a while later the user removes the journal's
    // first line to make room, in place or by an editor that writes a new file. The part moved
    // back with everything before it: left there, it would have the next entry glued to it for
    // good. An entry whose last line the user removed as well stays as the user left it, also
    // where the editor leaves no line break at the end, and the next entry then follows it
    // right there, as after any hand edit that leaves none.
    struct Case {
        const char* what;
        std::size_t present;
        std::string edit;
        std::string expected;
    };
    const std::string before = old + entryOf(noteOf(32 << 10, 4)) + entryOf("first");
    const std::string entry = entryOf(noteOf(8 << 10, 7));
    const std::string lastLineGone = entry.substr(0, entry.rfind('\n', entry.size() - 2) + 1);
    const std::string inPlace = "tail -n +2 MyNotes.txt > rest && cat rest > MyNotes.txt";
    const std::string kept = before.substr(old.size());
    // An editor that ends the file without a line break removes the line break before the
    // last line with it.
    const std::string withoutFinalLineBreak
        = "perl -0pi -e 's/\\A[^\\n]*\\n//; s/\\r\\n[^\\n]*\\z//' MyNotes.txt";
    const std::string torn = entry.substr(0, 4000);
    const Case cases[] = {
        { "half, in place", 4000, inPlace, kept + entry },
        { "half, a new file", 4000, "sed -i 1d MyNotes.txt", kept + entry },
        { "the stamp and a byte, in place", prefix.size() + 1, inPlace, kept + entry },
        { "nothing, then a line that another program begins with the stamp", 0,
            inPlace + " && printf '" + prefix + "' >> MyNotes.txt", kept + prefix },
        { "whole, its last line too", entry.size(), "sed -i -e 1d -e '$d' MyNotes.txt", kept + lastLineGone },
        { "whole, its last line too, no line break left at the end", entry.size(),
            "perl -0pi -e 's/\\A[^\\n]*\\n//; s/\\r\\n[^\\n]*\\r\\n\\z//' MyNotes.txt",
            kept + lastLineGone.substr(0, lastLineGone.size() - 2) },
        { "half, its last line too, no line break left at the end", 4000, withoutFinalLineBreak,
            kept + torn.substr(0, torn.rfind('\n') - 1) },
    };
    ASSERT_NE(entry[3999], '\n');
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        leaveCutShort(entry, test.present, before);
        EXPECT_EQ(outputOf(test.edit), "") << test.what;
        // Later than the write could have gone on.
        struct timespec later[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) + 10, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, "MyNotes.txt", later, 0), 0);
        EXPECT_EQ(failureOfSave("third"), "no error") << test.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == test.expected + entryOf("third"))
            << test.what << ": " << sizeOf("MyNotes.txt") << " bytes";
        EXPECT_FALSE(hasPendingRecord()) << test.what;
    }
}

TEST(SaveAttack, ASaveKilledInItsWriteIsCompletedAfterTheJournalWasTouchedOrWrittenAgainUnchanged)
{
    // A save killed halfway through its write (the moment its write began noted in its
    // record); a while later the journal is touched, or written again unchanged in place (an
    // editor saving without a change, a backup tool). The part is where it was: left, it would
    // have the next entry glued to it for good. The part whose last line the user removed
    // stays as the user left it. So does what looks like a part only by the times: a finished
    // entry whose record a power cut brought back without its notes, cut inside its last line
    // by the user; and another program's line that begins with the stamp's first byte after a
    // save that wrote nothing.
    struct Case {
        const char* what;
        std::size_t present;
        bool noted;
        std::string edit;
        std::string expected;
    };
    const std::string before = old + entryOf("first");
    const std::string entry = entryOf(noteOf(8 << 10, 7));
    const std::string torn = entry.substr(0, 4000);
    const std::string cut = entry.substr(0, entry.size() - 25);
    const Case cases[] = {
        { "touched", 4000, true, "touch MyNotes.txt", before + entry + entryOf("third") },
        { "written again unchanged", 4000, true, "cat MyNotes.txt > x && cat x > MyNotes.txt",
            before + entry + entryOf("third") },
        { "its last line removed", 4000, true,
            "perl -0pe 's/[^\\n]*\\z//' MyNotes.txt > x && cat x > MyNotes.txt",
            before + torn.substr(0, torn.rfind('\n') + 1) + entryOf("third") },
        { "its last line removed, no line break left at the end", 4000, true,
            "perl -0pe 's/\\r\\n[^\\n]*\\z//' MyNotes.txt > x && cat x > MyNotes.txt",
            before + torn.substr(0, torn.rfind('\n') - 1) + entryOf("third") },
        { "whole, its notes lost, cut inside its last line", entry.size(), false,
            "truncate -s -25 MyNotes.txt", before + cut + entryOf("third") },
        { "nothing written, another program's line begun with a 2", 0, true, "printf 2 >> MyNotes.txt",
            before + "2" + entryOf("third") },
    };
    ASSERT_NE(entry[3999], '\n');
    ASSERT_NE(cut.back(), '\n');
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        leaveCutShort(entry, test.present, before);
        if (test.noted) {
            struct stat status { };
            ASSERT_EQ(::stat("MyNotes.txt", &status), 0);
            std::optional<journal::IntentRecord> record = journal::IntentRecord::open(status, false);
            ASSERT_TRUE(record->load(status));
            record->markWriteStart(false);
        }
        EXPECT_EQ(outputOf(test.edit), "") << test.what;
        // Later than the write could have gone on.
        struct timespec later[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) + 10, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, "MyNotes.txt", later, 0), 0);
        EXPECT_EQ(failureOfSave("third"), "no error") << test.what;
        EXPECT_TRUE(fileBytes("MyNotes.txt") == test.expected)
            << test.what << ": " << sizeOf("MyNotes.txt") << " bytes";
        EXPECT_FALSE(hasPendingRecord()) << test.what;
    }
}

} // namespace
