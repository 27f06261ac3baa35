#include "journal/store/JournalLocation.h"

#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"
#include "journal/store/PathNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>

namespace journal {

namespace {

    // As many links as the kernel follows before it calls the name a loop.
    constexpr int mostLinks = 40;

    // O_PATH: a directory we may only pass through is as good as the kernel's own walk.
    constexpr int directoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW: whatever the name is, a link included, is opened as itself, so that what is
    // judged is what is then used; O_PATH never blocks on a FIFO or a device.
    constexpr int objectFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

} // namespace

JournalLocation JournalLocation::find(const char* name)
{
    // The path is walked one name at a time, and each link on the way, in the middle of the
    // path as at its end, is judged before it is followed. Each name is opened first and then
    // judged by what was opened: another user who may rename in a directory on the way can put
    // something else under the name at any moment, also between a look at the name and its use.
    FileDescriptor directory = sys::open(".", directoryFlags);
    std::deque<std::string> names;
    pushPathNames(names, name);
    int links = 0;
    for (;;) {
        if (names.empty()) // a path that ends in a directory: opened, it fails as one
            return JournalLocation(std::move(directory), ".", true);
        const std::string entry = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        FileDescriptor object;
        try {
            object = sys::openAt(directory.get(), entry.c_str(), objectFlags);
        } catch (const JournalError& error) {
            if (error.error() == ENOENT && last)
                return JournalLocation(std::move(directory), entry, false);
            throw;
        }
        const struct stat status = sys::fstat(object.get());
        if (S_ISLNK(status.st_mode)) {
            const struct stat holder = sys::fstat(directory.get());
            if (status.st_uid != ::geteuid() && status.st_uid != holder.st_uid)
                throw JournalError::fromErrno("symlink owner", EACCES);
            if (++links > mostLinks)
                throw JournalError::fromErrno("symlink", ELOOP);
            const std::string target = sys::readlinkAt(object.get(), "");
            if (target.starts_with('/'))
                directory = sys::open("/", directoryFlags);
            pushPathNames(names, target);
            continue;
        }
        if (last && !S_ISDIR(status.st_mode))
            return JournalLocation(std::move(directory), entry, true);
        if (!S_ISDIR(status.st_mode))
            throw JournalError::fromErrno("openat", ENOTDIR);
        // A directory that another user made in a directory others may write in (/tmp, a
        // team's folder) is theirs to read, whatever our own link says: like a planted file,
        // refused. Without the sticky bit any of them may also rename ours away and put theirs
        // in its place.
        if (entry != "..") {
            const struct stat holder = sys::fstat(directory.get());
            const bool othersMayWrite = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            if (othersMayWrite && status.st_uid != ::geteuid() && status.st_uid != holder.st_uid)
                throw JournalError::fromErrno("directory owner", EACCES);
        }
        directory = std::move(object);
    }
}

void JournalLocation::checkOwnerOf(const struct stat& file) const
{
    const struct stat holder = sys::fstat(directory_.get());
    const bool othersMayWrite = (holder.st_mode & S_ISVTX) && (holder.st_mode & (S_IWGRP | S_IWOTH));
    if (othersMayWrite && file.st_uid != ::geteuid() && file.st_uid != holder.st_uid)
        throw JournalError::fromErrno("file owner", EACCES);
}

void JournalLocation::syncDirectory() const
{
    // The directory was passed through with O_PATH, which cannot be synced; one we may not
    // read cannot be opened to be synced either, and then the new name waits for the system.
    const int fd = ::openat(directory_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const FileDescriptor readable(fd);
    if (readable.isOpen())
        sys::fsync(readable.get());
}

} // namespace journal
