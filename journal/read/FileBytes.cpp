#include "journal/read/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace journal {

FileBytes::FileBytes(FileDescriptor fd, std::uint64_t length) noexcept
    : fd_(std::move(fd))
    // pread takes a signed offset: anything beyond can never be read anyway.
    , length_(std::min<std::uint64_t>(length, std::numeric_limits<off_t>::max()))
{
    // The view reads the journal once from its start to its end: the kernel may read ahead
    // further, so that a slice seldom waits for the disk. Only a hint; nothing fails without it.
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

void FileBytes::extendTo(std::uint64_t length) noexcept
{
    length = std::min<std::uint64_t>(length, std::numeric_limits<off_t>::max());
    if (length > this->length())
        length_.store(length, std::memory_order_release);
}

std::uint64_t FileBytes::fileSize() const noexcept
{
    struct stat status { };
    if (::fstat(fd_.get(), &status) != 0)
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

bool FileBytes::isFileAt(const std::string& path) const noexcept
{
    struct stat open { };
    struct stat named { };
    return ::fstat(fd_.get(), &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

std::uint64_t FileBytes::lastLineEnd(std::uint64_t from, std::uint64_t end) const
{
    // Backwards in pieces: an append is usually a line or two, found in the first piece.
    std::array<char, 4096> piece {};
    std::uint64_t to = end;
    while (to > from) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - from));
        const std::uint64_t at = to - size;
        std::size_t got = 0;
        while (got < size) {
            const ssize_t read
                = ::pread(fd_.get(), piece.data() + got, size - got, static_cast<off_t>(at + got));
            if (read <= 0) {
                if (read < 0 && errno == EINTR)
                    continue;
                return from;
            }
            got += static_cast<std::size_t>(read);
        }
        for (std::size_t i = size; i-- > 0;) {
            const std::uint64_t offset = at + i;
            if (piece[i] == '\n' || (piece[i] == '\r' && offset + 1 < end))
                return offset + 1;
        }
        to = at;
    }
    return from;
}

std::size_t FileBytes::readAt(std::uint64_t offset, char* buffer, std::size_t size) const
{
    const std::uint64_t length = this->length();
    if (offset >= length)
        return 0;
    if (size > length - offset)
        size = static_cast<std::size_t>(length - offset);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd_.get(), buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break; // the file is shorter than it was: what is left is all there is
        } else if (errno != EINTR) {
            int none = 0;
            error_.compare_exchange_strong(none, errno, std::memory_order_relaxed);
            break;
        }
    }
    return done;
}

} // namespace journal
