/*
 * Wraps the system calls so that failures surface as exceptions, and builds whole transfers on top
 * of the single ones. Calls where a negative result is always an error go through
 * retryOnInterrupt; those where some errno is an ordinary answer, such as a missing name or a held
 * lock, test errno themselves. The plain read and write wrappers may transfer less than asked,
 * while writeAll, writeAllAt and readFully loop over the rest.
 */
#include "journal/base/SystemCalls.h"

#include "journal/base/JournalError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace journal::sys {

namespace {

    // The call may run several times, so what the lambda captures has to stay valid and unchanged
    // between turns. It has to report failure by a negative result with errno set.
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

// ENOENT is an answer here and not a failure, which is why this does not use retryOnInterrupt. The
// status is filled in only when the result is true.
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
        // readlinkat cuts a long target without an error, so a full buffer may hold only part of
        // it. A target of exactly 256 bytes is therefore read again with 512.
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
        // LOCK_NB makes a held lock return at once; retryOnInterrupt would turn that into an
        // exception.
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
    // May write only part of the pieces, even ending inside one; writeAll carries on from there.
    return static_cast<std::size_t>(retryOnInterrupt("writev", [&] { return ::writev(fd, pieces, count); }));
}

void writeAll(int fd, std::span<iovec> pieces, std::size_t& written)
{
    std::size_t next = 0;
    while (next < pieces.size()) {
        // writev refuses more than IOV_MAX pieces in one call, so a longer list goes out in
        // batches.
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
        std::size_t done = sys::writev(fd, pieces.data() + next, count);
        if (done == 0)
            throw JournalError::diskFull("writev", ENOSPC);
        // Added after each call, so the count is already right if the next one throws.
        written += done;
        // Steps over the pieces that went out whole, then trims the one cut short. With pieces of
        // 10, 20 and 30 bytes and 25 written, the first is passed and the second keeps its last 5
        // bytes.
        while (next < pieces.size() && done >= pieces[next].iov_len)
            done -= pieces[next++].iov_len;
        if (done > 0) {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + done;
            pieces[next].iov_len -= done;
        }
    }
}

void writeAll(int fd, const char* data, std::size_t size)
{
    // iovec has no const form; writev only reads through the pointer.
    iovec piece { const_cast<char*>(data), size };
    std::size_t ignored = 0;
    // An empty piece would make writev return 0, which the loop takes for a full disk, so no data
    // means no pieces.
    writeAll(fd, std::span<iovec>(&piece, size > 0 ? 1 : 0), ignored);
}

void writeAllAt(int fd, const char* data, std::size_t size, off_t offset)
{
    for (std::size_t done = 0; done < size;) {
        // Both the data and the file offset move on by what is done, so a short write resumes
        // where it stopped.
        const auto wrote = static_cast<std::size_t>(retryOnInterrupt("pwrite",
            [&] { return ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done)); }));
        if (wrote == 0)
            throw JournalError::diskFull("pwrite", ENOSPC);
        done += wrote;
    }
}

std::size_t readFully(int fd, char* buffer, std::size_t size, off_t offset)
{
    std::size_t used = 0;
    while (used < size) {
        const std::size_t got = sys::pread(fd, buffer + used, size - used, offset + static_cast<off_t>(used));
        // pread gives 0 at the end of the file, so a short count is a normal result and the caller
        // has to compare it with size.
        if (got == 0)
            break;
        used += got;
    }
    return used;
}

bool mkdirAt(int directory, const char* name, mode_t mode)
{
    if (::mkdirat(directory, name, mode) == 0)
        return true;
    // EEXIST comes for any kind of existing name, so false does not prove that it is a directory.
    if (errno != EEXIST)
        throw JournalError::fromErrno("mkdirat", errno);
    return false;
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

void renameAt(int directory, const char* from, const char* to)
{
    // rename replaces an existing target in one step, so other processes find either the old file
    // or the new one under that name.
    if (::renameat(directory, from, directory, to) != 0)
        throw JournalError::fromErrno("renameat", errno);
}

} // namespace journal::sys
