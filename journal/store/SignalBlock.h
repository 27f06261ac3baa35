#pragma once

#include <csignal>

namespace journal {

// Holds back SIGTERM, SIGHUP and SIGINT (what a logout, a shutdown or Ctrl+C sends) for the
// guard's lifetime: one that arrives meanwhile takes effect when the last guard goes, so a
// save is complete and on the disk before the program ends.
//
// A signal mask would not do: it belongs to one thread, and the kernel hands a process's
// signal to any thread that does not block it (the toolkit runs threads of its own). So the
// three signals get a handler that, while a guard lives, only notes the signal; otherwise, and
// when the last guard goes, it ends the process as the signal would have. Signals that were
// being ignored (nohup) stay ignored; handlers the program set itself are left alone.
class SignalBlock {
public:
    SignalBlock() noexcept;
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
};

} // namespace journal
