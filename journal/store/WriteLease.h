#pragma once

#include <csignal>

namespace journal {

// A write lease on a file for the object's lifetime, when one is to be had. While it is held,
// another program's open (as `>>` does for every line) waits, and it cannot be had while
// another program has the file open: so, held, nobody else can append. The lease break signal
// is ignored meanwhile, since the holder lets go soon anyway. Taken again while one is held
// on the file (nested), the inner one leaves it to the outer one.
class WriteLease {
public:
    explicit WriteLease(int fd) noexcept;
    ~WriteLease();
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;

    bool held() const noexcept { return held_; }
    // False once another program's open has asked for it: the kernel takes it away when the
    // lease break time (45 s by default) runs out, whatever we are doing then.
    bool unbroken() const noexcept;

private:
    int fd_;
    bool held_ = false;
    // Taken by this one, not by one it is nested in.
    bool owned_ = false;
    struct sigaction previous_ { };
};

} // namespace journal
