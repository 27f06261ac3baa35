#pragma once

#include "journal/base/JournalError.h"

#include <functional>
#include <string>

// The message a journal operation fails with, or "no error".
inline std::string failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const journal::JournalError& error) {
        return error.what();
    }
    return "no error";
}
