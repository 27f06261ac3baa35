#include "journal/store/LockHolders.h"

#include "journal/base/SystemCalls.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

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
    return false;
}

} // namespace journal
