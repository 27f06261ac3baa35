// Where a save's record goes when the usual place is missing, closed or shared, tried as an
// unprivileged user so that file modes count. A save either finds a directory only the user
// can reach or says why it cannot save; a view always shows the journal.
#include "journal/store/StateDirectory.h"
#include "journal/store/IntentRecord.h"
#include "journal/store/JournalFile.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using journal::JournalFile;
using journal::StateDirectory;
namespace fs = std::filesystem;

namespace {

const std::string old = "2012-6-15(friday)9:5  old entry\r\n";
const std::string entry = "2012-6-15(friday)9:5  new note\r\n";
constexpr uid_t user = 65534;
constexpr uid_t stranger = 1234;

void makeDirectory(const std::string& name, mode_t mode, uid_t owner)
{
    fs::create_directories(name);
    ASSERT_EQ(::chown(name.c_str(), owner, owner), 0) << name;
    ASSERT_EQ(::chmod(name.c_str(), mode), 0) << name;
}

struct Owner {
    uid_t uid;
    mode_t mode;
};

Owner ownerOf(const std::string& name)
{
    struct stat status { };
    if (::lstat(name.c_str(), &status) != 0)
        return { static_cast<uid_t>(-1), 0 };
    return { status.st_uid, status.st_mode & 07777 };
}

struct Case {
    const char* name;
    // The environment, relative to the scratch directory; nullptr unsets the variable.
    const char* stateHome;
    const char* home;
    const char* runtime;
    std::function<void()> plant;
    std::string saveMessage;
    // Where the record's directory is made, or nullptr for nowhere.
    const char* recordDirectory;
};

std::string absolute(const char* name)
{
    return name[0] == '/' ? name : fs::current_path().string() + "/" + name;
}

void setOrUnset(const char* variable, const char* value)
{
    if (value)
        ::setenv(variable, absolute(value).c_str(), 1);
    else
        ::unsetenv(variable);
}

TEST(StateDirectory, ASaveFindsAPlaceOfItsOwnOrSaysWhyAndAViewAlwaysShowsTheJournal)
{
    // The tests' unprivileged user has no home of its own to fall back to.
    const passwd* entryOfUser = ::getpwuid(user);
    ASSERT_TRUE(entryOfUser && !fs::exists(entryOfUser->pw_dir)) << "uid 65534 must have a missing home";

    const std::string why = StateDirectory::noDirectoryMessage;
    const Case cases[] = {
        { "no HOME: the runtime directory", nullptr, nullptr, "run", [] {}, "no error", "run/quillomat" },
        { "a missing home and no runtime directory", nullptr, "/nonexistent", nullptr, [] {}, why, nullptr },
        { "a home we cannot write: the runtime directory", nullptr, "locked", "run", [] {}, "no error",
            "run/quillomat" },
        { "a runtime directory others may enter is passed over", nullptr, "locked", "open-run", [] {}, why,
            nullptr },
        { "a shared sticky state home is passed over", "sticky", "home", nullptr, [] {}, "no error",
            "home/.local/state/quillomat" },
        { "another user's directory there changes nothing", "sticky", "home", nullptr,
            [] { makeDirectory("sticky/quillomat", 0777, stranger); }, "no error",
            "home/.local/state/quillomat" },
        { "nor another user's file", "sticky", "home", nullptr,
            [] {
                writeFileBytes("sticky/quillomat", "");
                ASSERT_EQ(::chown("sticky/quillomat", stranger, stranger), 0);
            },
            "no error", "home/.local/state/quillomat" },
        { "a state home of our own, made where missing", "mine/state", "home", nullptr, [] {}, "no error",
            "mine/state/quillomat" },
        { "another user's dangling link where a missing state home belongs is passed over", "sticky/state",
            "home", nullptr,
            [] {
                fs::create_directory_symlink("/nonexistent", "sticky/state");
                ASSERT_EQ(::lchown("sticky/state", stranger, stranger), 0);
            },
            "no error", "home/.local/state/quillomat" },
        { "a home our group may write to is passed over", nullptr, "group-home", "run", [] {}, "no error",
            "run/quillomat" },
        { "a state directory we cannot write now is passed over", nullptr, "home", "run",
            [] {
                makeDirectory("home/.local", 0700, user);
                makeDirectory("home/.local/state", 0700, user);
                makeDirectory("home/.local/state/quillomat", 0500, user);
            },
            "no error", "run/quillomat" },
        { "another user's directory below our home is refused", nullptr, "home", nullptr,
            [] { makeDirectory("home/.local", 0777, stranger); }, "Access denied", nullptr },
        // Above the base, another user could move it away, and the record of a save cut short
        // with it.
        { "a state home inside another user's directory is passed over", "theirs/state", "home", nullptr,
            [] {
                makeDirectory("theirs", 0777, stranger);
                makeDirectory("theirs/state", 0700, user);
            },
            "no error", "home/.local/state/quillomat" },
        { "a state home in a shared directory without the sticky bit is passed over", "shared/state", "home",
            nullptr,
            [] {
                makeDirectory("shared", 0777, 0);
                makeDirectory("shared/state", 0700, user);
            },
            "no error", "home/.local/state/quillomat" },
        { "a state home reached through another user's link is passed over", "their-link", "home", nullptr,
            [] {
                makeDirectory("mine/state", 0700, user);
                fs::create_directory_symlink("mine/state", "their-link");
                ASSERT_EQ(::lchown("their-link", stranger, stranger), 0);
            },
            "no error", "home/.local/state/quillomat" },
        { "a state home reached through our own link", "our-link", "home", nullptr,
            [] {
                makeDirectory("mine/state", 0700, user);
                fs::create_directory_symlink("mine/state", "our-link");
                ASSERT_EQ(::lchown("our-link", user, user), 0);
            },
            "no error", "mine/state/quillomat" },
    };
    for (const Case& test : cases) {
        const ScratchDirectory scratch;
        makeDirectory("home", 0755, user);
        makeDirectory("group-home", 0775, user);
        makeDirectory("locked", 0755, 0);
        makeDirectory("run", 0700, user);
        makeDirectory("open-run", 0755, user);
        makeDirectory("sticky", 01777, 0);
        makeDirectory("mine", 0755, user);
        test.plant();
        writeFileBytes("MyNotes.txt", old);
        ASSERT_EQ(::chown("MyNotes.txt", user, user), 0);

        const auto inEnvironment = [&test](const std::function<void()>& command) {
            return runUnprivileged([&] {
                setOrUnset("XDG_STATE_HOME", test.stateHome);
                setOrUnset("HOME", test.home);
                setOrUnset("XDG_RUNTIME_DIR", test.runtime);
                return failureOf(command);
            });
        };
        EXPECT_EQ(inEnvironment([] { JournalFile::openForAppend().appendEntry(entry); }), test.saveMessage)
            << test.name;
        EXPECT_EQ(fileBytes("MyNotes.txt"), test.saveMessage == "no error" ? old + entry : old) << test.name;
        EXPECT_EQ(inEnvironment([] { JournalFile::openForReading(); }), "no error") << test.name;

        for (const char* place : { "run/quillomat", "home/.local/state/quillomat", "mine/state/quillomat",
                 "sticky/.local", "locked/.local", "open-run/quillomat", "group-home/.local",
                 "theirs/state/quillomat", "shared/state/quillomat" }) {
            const Owner owner = ownerOf(place);
            if (std::string(place) == "home/.local/state/quillomat" && owner.mode == 0500)
                continue; // planted by the case itself
            if (test.recordDirectory && std::string(place) == test.recordDirectory) {
                EXPECT_EQ(owner.uid, user) << test.name;
                EXPECT_EQ(owner.mode, 0700U) << test.name;
            } else {
                EXPECT_EQ(owner.uid, static_cast<uid_t>(-1)) << test.name << ": " << place;
            }
        }
        // Whatever another user planted stays theirs, and empty.
        if (fs::exists("sticky/quillomat")) {
            EXPECT_EQ(ownerOf("sticky/quillomat").uid, stranger) << test.name;
            EXPECT_TRUE(fs::is_empty("sticky/quillomat")) << test.name;
        }
    }
}

// The command as the unprivileged user, with the home "home" and the runtime directory "run".
std::string inHomeAndRuntime(const std::function<void()>& command)
{
    return runUnprivileged([&] {
        ::unsetenv("XDG_STATE_HOME");
        setOrUnset("HOME", "home");
        setOrUnset("XDG_RUNTIME_DIR", "run");
        return failureOf(command);
    });
}

const std::string cutShort = "2012-6-15(friday)9:5  cut short\r\n";

// A journal of `user`'s with a save of `cutShort` cut short after its first 12 bytes, its
// record written as that user with their home and runtime directory.
void leaveCutShortAsUser()
{
    writeFileBytes("MyNotes.txt", old);
    ASSERT_EQ(::chown("MyNotes.txt", user, user), 0);
    ASSERT_EQ(inHomeAndRuntime([] {
        struct stat status { };
        ::stat("MyNotes.txt", &status);
        const std::string_view pieces[] = { cutShort };
        journal::IntentRecord::open(status, true)->write(status, old, pieces);
    }),
        "no error");
    writeFileBytes("MyNotes.txt", old + cutShort.substr(0, 12));
}

TEST(StateDirectory, ARecordIsFoundWhereverAnEarlierCommandCouldWriteIt)
{
    // The home could not take the record when the save was cut short, so it went to the
    // runtime directory; by the next command the home can take records again.
    const ScratchDirectory scratch;
    makeDirectory("home", 0755, 0);
    makeDirectory("run", 0700, user);
    leaveCutShortAsUser();
    ASSERT_EQ(ownerOf("run/quillomat").uid, user);
    ASSERT_EQ(::chown("home", user, user), 0);
    EXPECT_EQ(inHomeAndRuntime([] { JournalFile::openForReading(); }), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + cutShort);
    EXPECT_EQ(inHomeAndRuntime([] { JournalFile::openForAppend().appendEntry(entry); }), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + cutShort + entry);
}

TEST(StateDirectory, ARecordIsFoundAfterTheUserLetTheGroupWriteToItsPlace)
{
    // A save cut short with its record in the home; the user then lets the group write to the
    // home and all in it (`chmod -R g+w`), so new records go to the runtime directory. The record in our own
    // private directory there is still found (and serves the save that completes it once
    // more): passed over, it left the next entry glued to the part. Another user's directory
    // put in its place is passed over, not refused.
    const ScratchDirectory scratch;
    makeDirectory("home", 0700, user);
    makeDirectory("run", 0700, user);
    leaveCutShortAsUser();
    ASSERT_EQ(ownerOf("home/.local/state/quillomat").mode, 0700u);
    ASSERT_EQ(std::system("chmod -R g+w home"), 0);
    EXPECT_EQ(inHomeAndRuntime([] { JournalFile::openForAppend().appendEntry(entry); }), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + cutShort + entry);

    fs::rename("home/.local", "home/.ours");
    for (const char* theirs : { "home/.local", "home/.local/state", "home/.local/state/quillomat" })
        makeDirectory(theirs, 0700, stranger);
    EXPECT_EQ(inHomeAndRuntime([] { JournalFile::openForAppend().appendEntry(entry); }), "no error");
    EXPECT_EQ(inHomeAndRuntime([] { JournalFile::openForReading(); }), "no error");
    EXPECT_EQ(fileBytes("MyNotes.txt"), old + cutShort + entry + entry);
    EXPECT_EQ(ownerOf("run/quillomat").uid, user);
    EXPECT_EQ(ownerOf("home/.local/state/quillomat").uid, stranger);
}

TEST(StateDirectory, AnEmptiedRecordThatCanNoLongerBeWrittenIsPassedOver)
{
    // After the first save the state directory holds the journal's record, emptied; then it
    // cannot be written (its file system remounted read-only after an error, modes the user
    // set). Saves go on in the next place. A record there that still holds a save cut short
    // cannot be applied nor dropped: Save says so, and view shows the journal.
    for (const bool cutShort : { false, true }) {
        const ScratchDirectory scratch;
        makeDirectory("home", 0755, user);
        makeDirectory("run", 0700, user);
        writeFileBytes("MyNotes.txt", old);
        ASSERT_EQ(::chown("MyNotes.txt", user, user), 0);
        const auto save = [] { JournalFile::openForAppend().appendEntry(entry); };
        ASSERT_EQ(inHomeAndRuntime(save), "no error");
        struct stat journal { };
        ASSERT_EQ(::stat("MyNotes.txt", &journal), 0);
        const std::string record = "home/.local/state/quillomat/" + journal::IntentRecord::nameFor(journal);
        ASSERT_EQ(ownerOf(record).uid, user);
        if (cutShort)
            writeFileBytes(record, "QMINTENT and what a save cut short left");
        ASSERT_EQ(::chmod(record.c_str(), 0400), 0);
        ASSERT_EQ(::chmod("home/.local/state/quillomat", 0500), 0);

        EXPECT_EQ(inHomeAndRuntime(save), cutShort ? "Access denied" : "no error") << cutShort;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entry + (cutShort ? "" : entry)) << cutShort;
        EXPECT_EQ(ownerOf("run/quillomat").uid, cutShort ? static_cast<uid_t>(-1) : user) << cutShort;
        EXPECT_EQ(inHomeAndRuntime([] { JournalFile::openForReading(); }), "no error") << cutShort;
    }
}

TEST(StateDirectory, InsideAUserNamespaceThatLeavesRootOutTheHomeStillTakesTheRecord)
{
    // A Flatpak or bubblewrap sandbox, a toolbox, a rootless container: the user is mapped
    // (here as uid 1000), root is not, so / and everything of root's on the way to the home
    // shows as owned by the overflow user. The homes are in a root directory of their own, as
    // /home is, not in the sticky temporary directory. Another user's directories show as the
    // overflow user's too: a state home below one of them, in a shared sticky directory or not,
    // is passed over.
    const ScratchDirectory scratch;
    char made[] = "/quillomat-userns-XXXXXX";
    ASSERT_TRUE(::mkdtemp(made));
    const std::string base = made;
    struct RemoveBase {
        std::string base;
        ~RemoveBase() { fs::remove_all(base); }
    } removeBase { base };
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    makeDirectory(base + "/home", 0755, user);
    makeDirectory(base + "/shared", 01777, 0);
    makeDirectory(base + "/shared/theirs", 0777, stranger);
    makeDirectory(base + "/colleague", 0755, stranger);
    makeDirectory(base + "/colleague/ours", 0700, user);
    for (const std::string stateHome : { "/shared/theirs/state", "/colleague/ours" }) {
        writeFileBytes("MyNotes.txt", old);
        ASSERT_EQ(::chown("MyNotes.txt", user, user), 0);
        const std::string result = runUnprivileged([&] {
            // Dropping root made the process undumpable, and its /proc files root's.
            ::prctl(PR_SET_DUMPABLE, 1);
            if (::unshare(CLONE_NEWUSER) != 0)
                return std::string("no user namespace: ") + std::strerror(errno);
            std::ofstream("/proc/self/uid_map") << "1000 65534 1\n";
            if (::geteuid() != 1000)
                return std::string("no user namespace: the map was refused");
            setOrUnset("XDG_STATE_HOME", (base + stateHome).c_str());
            ::unsetenv("XDG_RUNTIME_DIR");
            setOrUnset("HOME", (base + "/home").c_str());
            return failureOf([] { JournalFile::openForAppend().appendEntry(entry); });
        });
        if (result.starts_with("no user namespace")) {
            std::printf("%s\n", result.c_str());
            return;
        }
        EXPECT_EQ(result, "no error") << stateHome;
        EXPECT_EQ(fileBytes("MyNotes.txt"), old + entry) << stateHome;
        EXPECT_EQ(ownerOf(base + "/home/.local/state/quillomat").uid, user) << stateHome;
        EXPECT_EQ(ownerOf(base + stateHome + "/quillomat").uid, static_cast<uid_t>(-1)) << stateHome;
    }
}

} // namespace
