#include "journal/base/SystemCalls.h"

#include "journal/base/JournalError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace journal::sys {

namespace {

    template <typename Call> auto retryOnInterrupt(const char* name, Call call)
    {
        for (;;) {
            auto result = call();
            if (result >= 0)
                return result;
            if (errno != EINTR)
                throw JournalError::fromErrno(name, errno);
        }
    }

} // namespace

FileDescriptor open(const char* name, int flags, mode_t mode)
{
    return FileDescriptor(retryOnInterrupt("open", [&] { return ::open(name, flags, mode); }));
}

FileDescriptor openAt(int directory, const char* name, int flags, mode_t mode)
{
    return FileDescriptor(retryOnInterrupt("openat", [&] { return ::openat(directory, name, flags, mode); }));
}

struct stat fstat(int fd)
{
    struct stat status { };
    retryOnInterrupt("fstat", [&] { return ::fstat(fd, &status); });
    return status;
}

bool lstatAt(int directory, const char* name, struct stat& status)
{
    for (;;) {
        if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        if (errno == ENOENT)
            return false;
        if (errno != EINTR)
            throw JournalError::fromErrno("fstatat", errno);
    }
}

std::string readlinkAt(int directory, const char* name)
{
    std::string target(256, '\0');
    for (;;) {
        const auto got = static_cast<std::size_t>(retryOnInterrupt(
            "readlinkat", [&] { return ::readlinkat(directory, name, target.data(), target.size()); }));
        if (got < target.size()) {
            target.resize(got);
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool tryFlockExclusive(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            throw JournalError::fromErrno("flock", errno);
    }
}

void flockUnlock(int fd)
{
    retryOnInterrupt("flock", [&] { return ::flock(fd, LOCK_UN); });
}

std::size_t read(int fd, char* buffer, std::size_t size)
{
    return static_cast<std::size_t>(retryOnInterrupt("read", [&] { return ::read(fd, buffer, size); }));
}

std::size_t pread(int fd, char* buffer, std::size_t size, off_t offset)
{
    return static_cast<std::size_t>(
        retryOnInterrupt("pread", [&] { return ::pread(fd, buffer, size, offset); }));
}

std::size_t write(int fd, const char* data, std::size_t size)
{
    return static_cast<std::size_t>(retryOnInterrupt("write", [&] { return ::write(fd, data, size); }));
}

std::size_t writev(int fd, const iovec* pieces, int count)
{
    return static_cast<std::size_t>(retryOnInterrupt("writev", [&] { return ::writev(fd, pieces, count); }));
}

void fsync(int fd)
{
    retryOnInterrupt("fsync", [&] { return ::fsync(fd); });
}

void ftruncate(int fd, off_t length)
{
    retryOnInterrupt("ftruncate", [&] { return ::ftruncate(fd, length); });
}

void unlinkAt(int directory, const char* name)
{
    if (::unlinkat(directory, name, 0) != 0 && errno != ENOENT)
        throw JournalError::fromErrno("unlinkat", errno);
}

} // namespace journal::sys
