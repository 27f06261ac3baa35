#include "journal/read/FileBytes.h"

#include <fcntl.h>

#include <unistd.h>

#include <algorithm>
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

std::size_t FileBytes::readAt(std::uint64_t offset, char* buffer, std::size_t size) const
{
    if (offset >= length_)
        return 0;
    if (size > length_ - offset)
        size = static_cast<std::size_t>(length_ - offset);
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
