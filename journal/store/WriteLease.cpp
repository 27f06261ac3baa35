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
    // One already held on the file (a repair's, kept until the save completes its bytes) is
    // left to its holder, who lets go of it.
    if (::fcntl(fd_, F_GETLEASE) == F_WRLCK) {
        held_ = true;
        return;
    }
    held_ = ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    owned_ = held_;
}

WriteLease::~WriteLease()
{
    if (owned_)
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::sigaction(SIGIO, &previous_, nullptr);
}

bool WriteLease::unbroken() const noexcept { return held_ && ::fcntl(fd_, F_GETLEASE) == F_WRLCK; }

} // namespace journal
