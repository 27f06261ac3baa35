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

    // The descriptor's file is the journal itself (its link in /proc, followed, is the same
    // file as ours: the same device as stat gives us, whatever the locks are listed under),
    // and a flock is held through it: lines such as "lock:\t1: FLOCK  ADVISORY  READ ...".
    bool holdsFlockOn(const std::string& process, const char* descriptor, const struct stat& file)
    {
        struct stat target { };
        if (::stat((process + "/fd/" + descriptor).c_str(), &target) != 0 || target.st_dev != file.st_dev
            || target.st_ino != file.st_ino)
            return false;
        std::ifstream info(process + "/fdinfo/" + descriptor);
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("lock:", 0) != 0)
                continue;
            std::istringstream fields(line.substr(5));
            std::string number, type;
            if (fields >> number >> type && type == "FLOCK")
                return true;
        }
        return false;
    }

} // namespace

bool LockHolders::anyOfOurs(const struct stat& file)
{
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
            if (isNumber(descriptor->d_name) && holdsFlockOn(base, descriptor->d_name, file))
                return true;
        }
    }
    return false;
}

} // namespace journal
