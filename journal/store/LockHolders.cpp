#include "journal/store/LockHolders.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>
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

    // Lines such as "lock:\t1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF".
    bool holdsFlockOn(const std::string& fdinfo, const std::string& inodeSuffix)
    {
        std::ifstream info(fdinfo);
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("lock:", 0) != 0)
                continue;
            std::istringstream fields(line.substr(5));
            std::string number, type, kind, mode, pid, where;
            if (!(fields >> number >> type >> kind >> mode >> pid >> where) || type != "FLOCK")
                continue;
            if (where.size() > inodeSuffix.size()
                && where.compare(where.size() - inodeSuffix.size(), inodeSuffix.size(), inodeSuffix) == 0)
                return true;
        }
        return false;
    }

} // namespace

bool LockHolders::anyOfOurs(const struct stat& file)
{
    const std::string inodeSuffix = ":" + std::to_string(file.st_ino);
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
        const Directory descriptors(::opendir((base + "/fdinfo").c_str()), &::closedir);
        if (!descriptors)
            continue;
        while (const dirent* descriptor = ::readdir(descriptors.get())) {
            if (isNumber(descriptor->d_name)
                && holdsFlockOn(base + "/fdinfo/" + descriptor->d_name, inodeSuffix))
                return true;
        }
    }
    return false;
}

} // namespace journal
