/*
 * Counts live guards in a process-wide atomic that the signal handler consults. While the count is
 * above zero, a held signal is only noted in pending; the destructor that brings the count to zero
 * then delivers it. Nested guards, and guards on several threads, therefore share one hold.
 */
#include "journal/SignalBlock.h"

#include <atomic>

namespace journal {

namespace {

    constexpr int heldSignals[] = { SIGTERM, SIGHUP, SIGINT };

    std::atomic<int> guards { 0 };
    std::atomic<int> pending { 0 };
    std::atomic<bool> installed { false };

    [[noreturn]] void endAs(int signal)
    {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        // A signal whose default is not to end the process cannot reach here; all three end it.
        std::_Exit(128 + signal);
    }

    extern "C" void holdSignal(int signal)
    {
        if (guards.load() > 0) {
            // There is one slot, so a later signal replaces an earlier one.
            pending.store(signal);
            return;
        }
        endAs(signal);
    }

    void install()
    {
        if (installed.exchange(true))
            return;
        for (const int signal : heldSignals) {
            struct sigaction current { };
            // A signal that is ignored or has a handler keeps it, so SIGHUP under nohup stays
            // ignored.
            if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL
                || (current.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction hold { };
            hold.sa_handler = holdSignal;
            sigemptyset(&hold.sa_mask);
            hold.sa_flags = SA_RESTART;
            sigaction(signal, &hold, nullptr);
        }
    }

} // namespace

SignalBlock::SignalBlock() noexcept
{
    install();
    guards.fetch_add(1);
}

SignalBlock::~SignalBlock()
{
    // fetch_sub returns the old count: 1 means the last guard, while 2 leaves an outer guard
    // holding.
    if (guards.fetch_sub(1) == 1) {
        if (const int signal = pending.exchange(0))
            endAs(signal);
    }
}

} // namespace journal
