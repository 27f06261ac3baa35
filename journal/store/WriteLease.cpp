#include "journal/store/WriteLease.h"

#include <fcntl.h>

namespace journal {

WriteLease::WriteLease(int fd) noexcept
    : fd_(fd)
{
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, &previous_);
    held_ = ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
}

WriteLease::~WriteLease()
{
    if (held_)
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::sigaction(SIGIO, &previous_, nullptr);
}

bool WriteLease::unbroken() const noexcept { return held_ && ::fcntl(fd_, F_GETLEASE) == F_WRLCK; }

} // namespace journal
