#include "toolkit/EventGuard.h"

#include "toolkit/ErrorDialog.h"

#include <QString>

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

[[noreturn]] void endProcess()
{
    // "Kill the program": at once, without running the event loop or destructors that might
    // touch the state the failed handler left behind. The journal is never held here: its
    // descriptor closed when the error left the handler.
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace

void EventGuard::run(const std::function<void()>& handler)
{
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    if (!ErrorDialog::ask(message))
        endProcess();
}
