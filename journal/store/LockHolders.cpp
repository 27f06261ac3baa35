#include "journal/store/LockHolders.h"

#include "journal/base/SystemCalls.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace journal {

namespace {

    using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

    bool isNumber(const char* name)
    {
        if (!*name)
            return false;
        for (; *name; ++name) {
            if (!std::isdigit(static_cast<unsigned char>(*name)))
                return false;
        }
        return true;
    }

    // A lock that can keep out our flock: a flock, or a POSIX lock, which is what NFS and CIFS
    // make of a flock (a POSIX lock alone does not keep a flock out on a local file system,
    // but a holder of the user's that has one is working on the journal all the same).
    bool isFileLock(const std::string& type)
    {
        return type == "FLOCK" || type == "POSIX" || type == "OFDLCK";
    }

    // What /proc/<pid>/fdinfo/<fd> says of a descriptor: the mount and the inode of its file,
    // and whether a lock is held through it (lines such as "lock:\t1: FLOCK  ADVISORY  READ
    // ..."). The kernel writes it from the open file alone, without asking the file's file
    // system, so a FUSE or NFS mount that no longer answers cannot hang us here.
    struct DescriptorInfo {
        std::optional<unsigned long long> mount;
        std::optional<unsigned long long> inode;
        bool locked = false;
    };

    DescriptorInfo infoOf(const std::string& path)
    {
        DescriptorInfo info;
        std::ifstream lines(path);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            unsigned long long number = 0;
            if (key == "mnt_id:" && fields >> number)
                info.mount = number;
            else if (key == "ino:" && fields >> number)
                info.inode = number;
            else if (key == "lock:") {
                std::string index, type;
                if (fields >> index >> type && isFileLock(type))
                    info.locked = true;
            }
        }
        return info;
    }

    // Each mount's file system, as "major:minor", by the mount's id, as a process sees them.
    std::map<unsigned long long, std::string> fileSystemsByMount(const std::string& process = "/proc/self")
    {
        std::map<unsigned long long, std::string> found;
        std::ifstream lines(process + "/mountinfo");
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            unsigned long long id = 0, parent = 0;
            std::string device;
            if (fields >> id >> parent >> device)
                found.emplace(id, device);
        }
        return found;
    }

    // The descriptor holds a lock on the journal itself: the same inode on the same mount, or
    // on another mount of the same file system (a bind mount). Nothing is asked of the file's
    // own file system. Only where the kernel does not list inodes in fdinfo is the link in
    // /proc followed, for a descriptor that holds a lock: the same device as stat gives us,
    // whatever btrfs or overlayfs list their locks under.
    bool holdsLockOn(const std::string& process, const char* descriptor, const DescriptorInfo& journal,
        const struct stat& file, const std::map<unsigned long long, std::string>& fileSystems)
    {
        const DescriptorInfo info = infoOf(process + "/fdinfo/" + descriptor);
        if (!info.locked)
            return false;
        if (info.inode && info.mount && journal.mount) {
            if (*info.inode != static_cast<unsigned long long>(file.st_ino))
                return false;
            if (*info.mount == *journal.mount)
                return true;
            const auto ours = fileSystems.find(*journal.mount);
            auto theirs = fileSystems.find(*info.mount);
            if (theirs != fileSystems.end())
                return ours != fileSystems.end() && theirs->second == ours->second;
            // A mount of the holder's own mount namespace (a service with a private /tmp, an
            // `unshare -m`): its table tells. One that cannot be told counts as the user's.
            const std::map<unsigned long long, std::string> holders = fileSystemsByMount(process);
            theirs = holders.find(*info.mount);
            return theirs == holders.end() || ours == fileSystems.end() || theirs->second == ours->second;
        }
        struct stat target { };
        return ::stat((process + "/fd/" + descriptor).c_str(), &target) == 0 && target.st_dev == file.st_dev
            && target.st_ino == file.st_ino;
    }

    // "major:minor" as mountinfo writes a file system's device, from the hexadecimal pair that
    // /proc/locks and /proc/<pid>/maps write ("08:01").
    std::string deviceFromHex(const std::string& pair)
    {
        unsigned major = 0, minor = 0;
        if (std::sscanf(pair.c_str(), "%x:%x", &major, &minor) != 2)
            return {};
        return std::to_string(major) + ":" + std::to_string(minor);
    }

    // The processes that took a lock on the journal's inode, as /proc/locks lists them: it
    // names a lock's taker whatever keeps the lock now (a descriptor, a memory mapping, a child
    // it was passed to), and the device of the inode's file system as mountinfo gives it.
    std::vector<pid_t> lockTakers(const std::string& device, const struct stat& file)
    {
        std::vector<pid_t> takers;
        std::ifstream lines("/proc/locks");
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string index, type, mode, access, where;
            long long pid = 0;
            // A waiter's line has "->" after the index: only holders count.
            if (!(fields >> index >> type >> mode >> access >> pid >> where) || !isFileLock(type))
                continue;
            const auto inodeAt = where.rfind(':');
            if (pid <= 0 || inodeAt == std::string::npos
                || where.substr(inodeAt + 1) != std::to_string(file.st_ino)
                || deviceFromHex(where.substr(0, inodeAt)) != device)
                continue;
            takers.push_back(static_cast<pid_t>(pid));
        }
        return takers;
    }

    // The real and effective user of a process, as its status says; /proc/<pid>/status can
    // be read for a process that is not dumpable too, whose /proc directory is root's.
    bool runsAsUs(const std::string& process)
    {
        std::ifstream lines(process + "/status");
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string key;
            long long real = -1, effective = -1;
            if (fields >> key && key == "Uid:" && fields >> real >> effective)
                return real == ::geteuid() || effective == ::geteuid();
        }
        return false;
    }

    // The process maps the journal, which keeps its open file, and so its lock, after the
    // descriptor is closed; or its mappings cannot be read, as those of a process that is not
    // dumpable cannot, whose descriptors could not be listed either.
    bool mapsFileOrHides(const std::string& process, const std::string& device, const struct stat& file)
    {
        std::ifstream lines(process + "/maps");
        if (!lines)
            return true;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string range, permissions, offset, where;
            unsigned long long inode = 0;
            if (fields >> range >> permissions >> offset >> where >> inode && inode == file.st_ino
                && deviceFromHex(where) == device)
                return true;
        }
        return false;
    }

} // namespace

bool LockHolders::anyOfOurs(int fd)
{
    const struct stat file = sys::fstat(fd);
    const DescriptorInfo journal = infoOf("/proc/self/fdinfo/" + std::to_string(fd));
    const std::map<unsigned long long, std::string> fileSystems = fileSystemsByMount();
    const Directory processes(::opendir("/proc"), &::closedir);
    if (!processes)
        return true;
    while (const dirent* process = ::readdir(processes.get())) {
        if (!isNumber(process->d_name))
            continue;
        const std::string base = std::string("/proc/") + process->d_name;
        struct stat owner { };
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != ::geteuid())
            continue;
        const Directory descriptors(::opendir((base + "/fd").c_str()), &::closedir);
        if (!descriptors)
            continue;
        while (const dirent* descriptor = ::readdir(descriptors.get())) {
            if (isNumber(descriptor->d_name)
                && holdsLockOn(base, descriptor->d_name, journal, file, fileSystems))
                return true;
        }
    }
    // A lock no descriptor shows: taken by a process of the user's that keeps it through a
    // mapping, or that is not dumpable, so that its descriptors cannot be read. A process
    // that can be looked at and maps nothing of the journal only took the lock once: its
    // descriptor went to another process since, or its pid was given to a new process.
    std::string device;
    if (const auto mount = journal.mount ? fileSystems.find(*journal.mount) : fileSystems.end();
        mount != fileSystems.end())
        device = mount->second;
    else
        device = std::to_string(major(file.st_dev)) + ":" + std::to_string(minor(file.st_dev));
    for (const pid_t taker : lockTakers(device, file)) {
        const std::string base = "/proc/" + std::to_string(taker);
        if (taker != ::getpid() && runsAsUs(base) && mapsFileOrHides(base, device, file))
            return true;
    }
    return false;
}

} // namespace journal
