#include "journal/store/SignalBlock.h"

#include <pthread.h>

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
        // Inside the handler the signal is blocked until it returns; let it through now.
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signal);
        // A signal whose default is not to end the process cannot reach here; all three end it.
        std::_Exit(128 + signal);
    }

    extern "C" void holdSignal(int signal)
    {
        // Noted first, then the guards looked at; a guard being made does it the other way
        // round, so whichever of the two comes second sees the other and no save begins after
        // a signal that was let through.
        pending.store(signal);
        if (guards.load() == 0)
            endAs(signal);
    }

    void install()
    {
        if (installed.exchange(true))
            return;
        for (const int signal : heldSignals) {
            struct sigaction current { };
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
    if (const int signal = pending.load())
        endAs(signal);
}

SignalBlock::~SignalBlock()
{
    if (guards.fetch_sub(1) == 1) {
        if (const int signal = pending.exchange(0))
            endAs(signal);
    }
}

} // namespace journal
