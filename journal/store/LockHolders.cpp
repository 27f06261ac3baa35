#include "journal/store/LockHolders.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace journal {

namespace {

    // True when the process is alive and none of its user ids (real, effective, saved, file
    // system) is ours.
    bool isAnotherUsersProcess(long pid)
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) != 0)
                continue;
            std::istringstream ids(line.substr(4));
            int count = 0;
            for (long id; ids >> id; ++count) {
                if (static_cast<uid_t>(id) == ::geteuid())
                    return false;
            }
            return count == 4;
        }
        return false;
    }

} // namespace

bool LockHolders::areAllOtherUsers(const struct stat& file)
{
    // Lines such as "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"; a waiter's has "->"
    // after the number, and is no holder.
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
        static_cast<unsigned long long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    int holders = 0;
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, kind, mode, where;
        long pid = 0;
        if (!(fields >> number >> type) || type == "->")
            continue;
        if (!(fields >> kind >> mode >> pid >> where) || where != device)
            continue;
        if (type != "FLOCK")
            continue;
        if (pid <= 0 || !isAnotherUsersProcess(pid))
            return false;
        ++holders;
    }
    return holders > 0;
}

} // namespace journal
