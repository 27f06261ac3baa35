#include "journal/store/WriteLease.h"

#include <fcntl.h>

#include <array>
#include <mutex>

namespace journal {

namespace {

    // The descriptors that a lease of this process's is held on, by the object that took it.
    // Nesting is told from these, not from the kernel: a lease that another program began to
    // break and then gave up on reads as no write lease at all, and one taken again on it
    // would let go of it when it ends.
    std::mutex heldMutex;
    std::array<int, 16> heldOn = [] {
        std::array<int, 16> none {};
        none.fill(-1);
        return none;
    }();

    bool isHeldOn(int fd) noexcept
    {
        for (const int held : heldOn) {
            if (held == fd)
                return true;
        }
        return false;
    }

    void setHeldOn(int from, int to) noexcept
    {
        for (int& held : heldOn) {
            if (held == from) {
                held = to;
                return;
            }
        }
    }

} // namespace

WriteLease::WriteLease(int fd) noexcept
    : fd_(fd)
{
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, &previous_);
    const std::lock_guard lock(heldMutex);
    // One already held on the file (a repair's, kept until the save completes its bytes) is
    // left to its holder, who lets go of it.
    if (isHeldOn(fd_)) {
        held_ = true;
        return;
    }
    held_ = ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    // Not noted, it could not be told from one nested in it: let go of at once.
    if (held_ && !isHeldOn(-1)) {
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        held_ = false;
    }
    owned_ = held_;
    if (owned_)
        setHeldOn(-1, fd_);
}

WriteLease::~WriteLease()
{
    if (owned_) {
        const std::lock_guard lock(heldMutex);
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        setHeldOn(fd_, -1);
    }
    ::sigaction(SIGIO, &previous_, nullptr);
}

bool WriteLease::unbroken() const noexcept { return held_ && ::fcntl(fd_, F_GETLEASE) == F_WRLCK; }

} // namespace journal
