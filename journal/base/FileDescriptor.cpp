#include "journal/base/FileDescriptor.h"

#include <unistd.h>

#include <utility>

namespace journal {

FileDescriptor::~FileDescriptor() { reset(); }

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FileDescriptor::reset() noexcept
{
    if (fd_ >= 0) {
        // Everything a command wrote was already synced, and a lost close cannot be reported
        // usefully after the fact, so its result is deliberately ignored (even EINTR: on Linux
        // the descriptor is gone either way).
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace journal
