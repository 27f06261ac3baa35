#pragma once

#include <stdexcept>
#include <string>

namespace journal {

// The one error the journal raises. what() is the text the user sees; call() and error()
// keep the failing system call and its errno for whoever debugs it.
class JournalError : public std::runtime_error {
public:
    JournalError(const std::string& message, const char* call, int error);

    // A failed system call, its errno translated by the table in JournalError.cpp.
    static JournalError fromErrno(const char* call, int error);
    // Any failure to get an entry onto the disk, whatever the cause.
    static JournalError diskFull(const char* call, int error);

    static std::string messageFor(int error);

    const char* call() const noexcept { return call_; }
    int error() const noexcept { return error_; }

private:
    const char* call_;
    int error_;
};

} // namespace journal
