#include "journal/store/StateDirectory.h"

#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"
#include "journal/store/PathNames.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

namespace {

    constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

    // A place the directory may be: a base of the user's choosing, and the names below it
    // that we make ourselves.
    struct Candidate {
        std::string root;
        std::string below;
        // The XDG runtime directory must be the user's own and closed to others; a home or a
        // state directory may be a link or a root-owned mount point.
        bool mustBeOwnedByUser = false;
    };

    std::string passwdHome()
    {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
            || !found->pw_dir)
            return {};
        return found->pw_dir;
    }

    // In order of preference. Which one is used depends on the bases alone, never on what
    // another user may have made below one, so that every command looks for a record where
    // the last one left it.
    std::vector<Candidate> candidates()
    {
        std::vector<Candidate> list;
        const auto add = [&list](const char* root, const char* below, bool own) {
            if (root && root[0] == '/')
                list.push_back({ root, below, own });
        };
        add(std::getenv("XDG_STATE_HOME"), "quillomat", false);
        add(std::getenv("HOME"), ".local/state/quillomat", false);
        // Services and `env -i` start programs without HOME.
        const std::string home = passwdHome();
        add(home.c_str(), ".local/state/quillomat", false);
        // Cleared at logout and on a reboot: a record there outlives a kill, not a power cut.
        add(std::getenv("XDG_RUNTIME_DIR"), "quillomat", true);
        return list;
    }

    bool isUsableBase(const struct stat& status, bool mustBeOwnedByUser)
    {
        const uid_t user = ::geteuid();
        if (mustBeOwnedByUser)
            return status.st_uid == user && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
        // A base that others may write to (a shared, sticky or group directory) lets them
        // take our names before we make them, or move ours away.
        return (status.st_uid == user || status.st_uid == 0) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

    bool canMakeIn(int directory) { return ::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0; }

    bool isPermanentRefusal(int error)
    {
        return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR
            || error == ELOOP;
    }

    // The existing directory that a missing base would be made in, and its path.
    std::optional<std::pair<FileDescriptor, std::string>> nearestExistingAncestor(const std::string& root)
    {
        for (std::size_t slash = root.rfind('/'); slash != std::string::npos;
             slash = slash == 0 ? std::string::npos : root.rfind('/', slash - 1)) {
            std::string prefix = slash == 0 ? "/" : root.substr(0, slash);
            const int fd = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0)
                return std::pair { FileDescriptor(fd), std::move(prefix) };
            if (errno != ENOENT)
                return std::nullopt;
        }
        return std::nullopt;
    }

    // In a user namespace that does not map root (a Flatpak or bubblewrap sandbox, a
    // toolbox, a rootless container), root's files show as owned by the overflow user, and so
    // does everything of the users the namespace leaves out: that owner is trusted like root,
    // or nothing could be saved there at all. Nobody, otherwise.
    std::optional<uid_t> unmappedOwner()
    {
        std::ifstream map("/proc/self/uid_map");
        unsigned long long inside = 0, outside = 0, count = 0;
        bool any = false;
        while (map >> inside >> outside >> count) {
            any = true;
            if (inside == 0 && count > 0)
                return std::nullopt;
        }
        unsigned long long overflow = 0;
        if (!any || !(std::ifstream("/proc/sys/kernel/overflowuid") >> overflow))
            return std::nullopt;
        return static_cast<uid_t>(overflow);
    }

    // The directories above the user's home, as the password database and HOME give it, by
    // identity: on the path as written and on the path its links lead to (/home may be a link
    // to /var/home).
    std::vector<std::pair<dev_t, ino_t>> directoriesLeadingToHome()
    {
        std::vector<std::pair<dev_t, ino_t>> found;
        std::vector<std::string> paths;
        for (const std::string& home :
            { passwdHome(), std::string(std::getenv("HOME") ? std::getenv("HOME") : "") }) {
            if (!home.starts_with('/'))
                continue;
            paths.push_back(home);
            if (char* real = ::realpath(home.c_str(), nullptr)) {
                paths.emplace_back(real);
                std::free(real);
            }
        }
        for (const std::string& path : paths) {
            for (std::size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
                 slash = path.find('/', slash + 1)) {
                const std::string prefix = slash == 0 ? "/" : path.substr(0, slash);
                struct stat status { };
                if (::stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                    found.emplace_back(status.st_dev, status.st_ino);
            }
        }
        return found;
    }

    // Whether no other user can move or replace anything on the way to `path`: every
    // directory passed through belongs to us or to root, one that others may write to has the
    // sticky bit and what we pass through in it belongs to us or to root, and so does every
    // link followed. Otherwise another user could move our state directory away between two
    // commands, and with it the record of a save cut short, or put theirs in its place.
    bool isOursAllTheWay(const std::string& path)
    {
        constexpr int passFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const uid_t user = ::geteuid();
        const std::optional<uid_t> unmapped = unmappedOwner();
        // The unmapped owner may be root or any other user the namespace leaves out: it is
        // trusted only for the directories that lead to the user's home (/, /home), and never
        // past a directory that others may write to (/tmp).
        const std::vector<std::pair<dev_t, ino_t>> homeAncestors
            = unmapped ? directoriesLeadingToHome() : std::vector<std::pair<dev_t, ino_t>>();
        bool pastShared = false;
        const auto trusted = [&](const struct stat& status) {
            if (status.st_uid == user || status.st_uid == 0)
                return true;
            if (status.st_uid != unmapped || pastShared)
                return false;
            if (S_ISLNK(status.st_mode))
                return true;
            for (const auto& [device, inode] : homeAncestors) {
                if (status.st_dev == device && status.st_ino == inode)
                    return true;
            }
            return false;
        };
        std::deque<std::string> names;
        try {
            FileDescriptor directory = sys::open("/", passFlags);
            pushPathNames(names, path);
            for (int links = 0; !names.empty();) {
                const std::string entry = std::move(names.front());
                names.pop_front();
                const struct stat holder = sys::fstat(directory.get());
                struct stat status { };
                if (!trusted(holder) || !sys::lstatAt(directory.get(), entry.c_str(), status))
                    return false;
                if (holder.st_mode & (S_IWGRP | S_IWOTH)) {
                    pastShared = true;
                    if (!(holder.st_mode & S_ISVTX) || !trusted(status))
                        return false;
                }
                if (S_ISLNK(status.st_mode)) {
                    if (!trusted(status) || ++links > 40)
                        return false;
                    const std::string target = sys::readlinkAt(directory.get(), entry.c_str());
                    if (target.starts_with('/'))
                        directory = sys::open("/", passFlags);
                    pushPathNames(names, target);
                    continue;
                }
                directory = sys::openAt(directory.get(), entry.c_str(), passFlags);
            }
            return trusted(sys::fstat(directory.get()));
        } catch (const JournalError& error) {
            // A failing disk is not a foreign path: the command fails rather than miss a
            // record that is there.
            if (!isPermanentRefusal(error.error()))
                throw;
            return false;
        }
    }

    // The directory for one candidate: open; not open when it is usable but not made yet and
    // `create` is false; nothing when it cannot be used at all.
    // `sharedBase`, without `create`: a base that others may write to is looked into as well,
    // and set when it is one. Records go elsewhere then, but the user may have shared it after
    // a save that was cut short left its record there (`chmod 770` on the state home); our own
    // private directory below it holds only our records, and a name another user took is
    // passed over.
    std::optional<FileDescriptor> openCandidate(
        const Candidate& candidate, bool create, bool* sharedBase = nullptr)
    {
        // The base is the user's own setting and may be reached through links of their
        // choice; the names below it are made by us and are never links.
        FileDescriptor directory;
        try {
            directory = sys::open(candidate.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } catch (const JournalError& error) {
            if (error.error() != ENOENT || candidate.mustBeOwnedByUser) {
                if (isPermanentRefusal(error.error()) || error.error() == ENAMETOOLONG)
                    return std::nullopt;
                throw;
            }
            const auto ancestor = nearestExistingAncestor(candidate.root);
            if (!ancestor || !canMakeIn(ancestor->first.get()) || !isOursAllTheWay(ancestor->second))
                return std::nullopt;
            if (!create)
                return FileDescriptor();
            // A missing base is made as `mkdir -p` would, 0700.
            for (std::size_t slash = candidate.root.find('/', 1);;
                 slash = candidate.root.find('/', slash + 1)) {
                const std::string prefix = candidate.root.substr(0, slash);
                if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                    if (isPermanentRefusal(errno))
                        return std::nullopt;
                    throw JournalError::fromErrno("mkdir", errno);
                }
                if (slash == std::string::npos)
                    break;
            }
            try {
                directory = sys::open(candidate.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            } catch (const JournalError& made) {
                // Somebody else's name where ours was to be made (a dangling link of another
                // user's in a sticky directory).
                if (isPermanentRefusal(made.error()))
                    return std::nullopt;
                throw;
            }
        }
        const struct stat base = sys::fstat(directory.get());
        if (!isUsableBase(base, candidate.mustBeOwnedByUser)) {
            if (create || !sharedBase || candidate.mustBeOwnedByUser
                || (base.st_uid != ::geteuid() && base.st_uid != 0))
                return std::nullopt;
            *sharedBase = true;
        }
        if (!isOursAllTheWay(candidate.root))
            return std::nullopt;

        std::string_view rest = candidate.below;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string name(rest.substr(0, slash));
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            struct stat status { };
            if (!sys::lstatAt(directory.get(), name.c_str(), status)) {
                if (!canMakeIn(directory.get()))
                    return std::nullopt;
                if (!create)
                    return FileDescriptor();
            }
            bool made = false;
            try {
                made = create && sys::mkdirAt(directory.get(), name.c_str(), 0700);
            } catch (const JournalError& error) {
                if (isPermanentRefusal(error.error()))
                    return std::nullopt;
                throw;
            }
            try {
                FileDescriptor below = sys::openAt(directory.get(), name.c_str(), directoryFlags);
                // A record is only safe once the names that lead to it are.
                if (made)
                    sys::fsync(directory.get());
                directory = std::move(below);
            } catch (const JournalError& error) {
                if (!create && error.error() == ENOENT)
                    return FileDescriptor();
                // Somebody's link or file where our directory belongs.
                if (error.error() == ELOOP || error.error() == ENOTDIR)
                    throw JournalError::fromErrno("state directory", EACCES);
                throw;
            }
            // Every directory of ours below the base must stay ours: a directory another user
            // made there could have ours moved away and another put in its place.
            if (sys::fstat(directory.get()).st_uid != ::geteuid())
                throw JournalError::fromErrno("state directory", EACCES);
        }
        // Below a base that others may write to, where no record goes, ours made group-writable
        // with it (`chmod -R g+w`) still holds the records it held: only regular files of our
        // own are ever read there.
        const struct stat status = sys::fstat(directory.get());
        if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && !(sharedBase && *sharedBase))
            throw JournalError::fromErrno("state directory", EACCES);
        return directory;
    }

} // namespace

std::vector<StateDirectory::Place> StateDirectory::openExisting(bool passOverPastInUse)
{
    std::vector<Place> found;
    bool inUse = false;
    for (const Candidate& candidate : candidates()) {
        const std::string path = candidate.root + "/" + candidate.below;
        try {
            bool sharedBase = false;
            std::optional<FileDescriptor> directory = openCandidate(candidate, false, &sharedBase);
            if (directory && directory->isOpen())
                found.push_back({ std::move(*directory), path, inUse });
            inUse = inUse || (directory.has_value() && !sharedBase);
        } catch (const JournalError& error) {
            // Not our own: no record of ours can be there. Any other error (a failing disk,
            // no descriptor or memory left) may hide one, and a save that went on without it
            // would glue its entry to the bytes that record tells of.
            if (!isPermanentRefusal(error.error()) && !(inUse && passOverPastInUse))
                throw unreadable(path, error.error());
        }
    }
    return found;
}

JournalError StateDirectory::unreadable(const std::string& path, int error)
{
    if (error == EMFILE || error == ENFILE)
        return JournalError::fromErrno("state directory", error);
    return JournalError("Cannot read the folder of save records " + path + ": " + std::strerror(error),
        "state directory", error);
}

FileDescriptor StateDirectory::openForWriting()
{
    for (const Candidate& candidate : candidates()) {
        std::optional<FileDescriptor> directory = openCandidate(candidate, true);
        // One that exists but cannot take a record now (a read-only file system, a mode the
        // user set) is passed over like a missing one; the records already there are still
        // looked for.
        if (directory && ::faccessat(directory->get(), ".", W_OK | X_OK, AT_EACCESS) == 0)
            return std::move(*directory);
        if (directory && !isPermanentRefusal(errno))
            throw JournalError::fromErrno("state directory", errno);
    }
    throw JournalError(noDirectoryMessage, "state directory", EACCES);
}

} // namespace journal
