#pragma once

#include <signal.h>

namespace journal {

// Holds back SIGTERM, SIGHUP and SIGINT (what a logout, a shutdown or Ctrl+C sends) for the
// guard's lifetime: one that arrives meanwhile takes effect when the guard goes, so a save is
// complete and on the disk before the program ends.
class SignalBlock {
public:
    SignalBlock() noexcept;
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous_ {};
};

} // namespace journal
