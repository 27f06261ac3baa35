#include "journal/base/JournalError.h"

#include <cerrno>

namespace journal {

namespace {

    struct ErrnoMessage {
        int error;
        const char* message;
    };

    // How Linux errors map onto the messages users of the journal have always seen.
    // - ENOENT: the journal vanished between the existence test and the open. (A create that
    //   fails with ENOENT means a missing directory; the create maps that itself.)
    // - ENOTDIR, ENAMETOOLONG, ELOOP: the name cannot be resolved to a file.
    // - EACCES .. EROFS: permissions, a directory in the way, a read-only file system.
    // - EWOULDBLOCK: another process holds the journal's lock.
    // - ENXIO: a FIFO without a reader or a socket named like the journal; not a file to write.
    constexpr ErrnoMessage errnoMessages[] = {
        { ENOENT, "File not found" },
        { ENOTDIR, "Invalid filename" },
        { ENAMETOOLONG, "Invalid filename" },
        { ELOOP, "Invalid filename" },
        { EMFILE, "Too many open files" },
        { ENFILE, "Too many open files" },
        { EACCES, "Access denied" },
        { EPERM, "Access denied" },
        { EEXIST, "Access denied" },
        { EISDIR, "Access denied" },
        { ENOTEMPTY, "Access denied" },
        { EROFS, "Access denied" },
        { EWOULDBLOCK, "Access denied" },
        { ENXIO, "Access denied" },
        { EBADF, "Invalid file handle" },
    };

} // namespace

JournalError::JournalError(const std::string& message, const char* call, int error)
    : std::runtime_error(message)
    , call_(call)
    , error_(error)
{
}

std::string JournalError::messageFor(int error)
{
    for (const auto& row : errnoMessages) {
        if (row.error == error)
            return row.message;
    }
    std::string number = std::to_string(error);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    return "Unknown Run-Time error : " + number;
}

JournalError JournalError::fromErrno(const char* call, int error)
{
    return JournalError(messageFor(error), call, error);
}

JournalError JournalError::diskFull(const char* call, int error)
{
    return JournalError("Disk Full", call, error);
}

} // namespace journal
