/*
 * Passes each throwing call as a lambda to retryOnInterrupt, so callers see only successful
 * results. A new descriptor goes straight into a FileDescriptor, which closes it if a later step
 * throws. existsAsFile stands apart and answers through its result alone.
 */
#include "journal/SystemCalls.h"

#include "journal/JournalError.h"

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
            // errno means something only after a negative result, so success is tested first.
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

struct stat fstat(int fd)
{
    struct stat status { };
    retryOnInterrupt("fstat", [&] { return ::fstat(fd, &status); });
    return status;
}

void flockExclusive(int fd)
{
    // LOCK_NB makes a lock held elsewhere throw at once with EWOULDBLOCK instead of waiting.
    retryOnInterrupt("flock", [&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
}

void flockUnlock(int fd)
{
    retryOnInterrupt("flock", [&] { return ::flock(fd, LOCK_UN); });
}

std::size_t read(int fd, char* buffer, std::size_t size)
{
    // The cast cannot wrap, as negative results have thrown; 0 for a nonzero size is the end of
    // the file.
    return static_cast<std::size_t>(retryOnInterrupt("read", [&] { return ::read(fd, buffer, size); }));
}

std::size_t write(int fd, const char* data, std::size_t size)
{
    return static_cast<std::size_t>(retryOnInterrupt("write", [&] { return ::write(fd, data, size); }));
}

void fsync(int fd)
{
    retryOnInterrupt("fsync", [&] { return ::fsync(fd); });
}

void ftruncate(int fd, off_t length)
{
    retryOnInterrupt("ftruncate", [&] { return ::ftruncate(fd, length); });
}

bool existsAsFile(const char* name) noexcept
{
    struct stat status { };
    // stat follows links, so a link to a directory gives false.
    return ::stat(name, &status) == 0 && !S_ISDIR(status.st_mode);
}

} // namespace journal::sys
