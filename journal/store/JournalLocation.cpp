#include "journal/store/JournalLocation.h"

#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace journal {

namespace {

    // As many links as the kernel follows before it calls the name a loop.
    constexpr int mostLinks = 40;

    constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

JournalLocation JournalLocation::find(const char* name)
{
    FileDescriptor directory = sys::open(".", directoryFlags);
    std::string entry = name;
    for (int links = 0; links <= mostLinks; ++links) {
        struct stat status { };
        if (!sys::lstatAt(directory.get(), entry.c_str(), status))
            return JournalLocation(std::move(directory), std::move(entry), false);
        if (!S_ISLNK(status.st_mode))
            return JournalLocation(std::move(directory), std::move(entry), true);
        const struct stat holder = sys::fstat(directory.get());
        if (status.st_uid != ::geteuid() && status.st_uid != holder.st_uid)
            throw JournalError::fromErrno("symlink owner", EACCES);
        const std::string target = sys::readlinkAt(directory.get(), entry.c_str());
        // The link's directories are the user's choice; its last name is looked at here, so
        // that the rule applies to every link on the way to the file.
        const std::string_view link = target;
        const std::size_t slash = link.rfind('/');
        std::string_view parent = slash == std::string_view::npos ? "." : link.substr(0, slash + 1);
        std::string_view last = slash == std::string_view::npos ? link : link.substr(slash + 1);
        if (last.empty() || last == "." || last == "..") {
            parent = link;
            last = ".";
        }
        entry.assign(last.data(), last.size());
        directory = sys::openAt(directory.get(), std::string(parent).c_str(), directoryFlags);
    }
    throw JournalError::fromErrno("symlink", ELOOP);
}

void JournalLocation::checkOwnerOf(const struct stat& file) const
{
    const struct stat holder = sys::fstat(directory_.get());
    const bool othersMayWrite = (holder.st_mode & S_ISVTX) && (holder.st_mode & (S_IWGRP | S_IWOTH));
    if (othersMayWrite && file.st_uid != ::geteuid() && file.st_uid != holder.st_uid)
        throw JournalError::fromErrno("file owner", EACCES);
}

} // namespace journal
