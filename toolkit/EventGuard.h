#pragma once

#include <functional>

// Runs event handlers so that no exception ever crosses Qt's event loop: an error that
// leaves a handler is shown in the error dialog, and the program carries on only if the
// user chooses OK; any other answer ends the process with status 0.
class EventGuard {
public:
    static void run(const std::function<void()>& handler);

    // A slot that runs object->method() through the guard.
    template <typename T> static auto guarded(T* object, void (T::*method)())
    {
        return [object, method] { run([object, method] { (object->*method)(); }); };
    }
};
