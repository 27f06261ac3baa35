#include "journal/store/StateDirectory.h"

#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace journal {

namespace {

    constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

    // The base directory and the names below it that may still have to be made.
    struct Base {
        std::string root;
        std::string below;
    };

    Base baseDirectory()
    {
        const char* state = std::getenv("XDG_STATE_HOME");
        if (state && state[0] == '/')
            return { state, "quillomat" };
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            throw JournalError::fromErrno("HOME", ENOENT);
        return { home, ".local/state/quillomat" };
    }

} // namespace

FileDescriptor StateDirectory::open(bool create)
{
    const Base base = baseDirectory();
    // The base is the user's own setting and may be reached through links of their choice;
    // the names below it are made by us and are never links.
    FileDescriptor directory;
    try {
        directory = sys::open(base.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (const JournalError& error) {
        if (error.error() != ENOENT)
            throw;
        if (!create)
            return {};
        // A base that does not exist yet is made as `mkdir -p` would, 0700.
        for (std::size_t slash = base.root.find('/', 1);; slash = base.root.find('/', slash + 1)) {
            const std::string prefix = base.root.substr(0, slash);
            if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
                throw JournalError::fromErrno("mkdir", errno);
            if (slash == std::string::npos)
                break;
        }
        directory = sys::open(base.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    std::string_view rest = base.below;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        const bool made = create && sys::mkdirAt(directory.get(), name.c_str(), 0700);
        try {
            FileDescriptor below = sys::openAt(directory.get(), name.c_str(), directoryFlags);
            // A record is only safe once the names that lead to it are.
            if (made)
                sys::fsync(directory.get());
            directory = std::move(below);
        } catch (const JournalError& error) {
            if (!create && error.error() == ENOENT)
                return {};
            if (error.error() == ELOOP || error.error() == ENOTDIR)
                throw JournalError::fromErrno("state directory", EACCES);
            throw;
        }
    }
    const struct stat status = sys::fstat(directory.get());
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw JournalError::fromErrno("state directory", EACCES);
    return directory;
}

} // namespace journal
