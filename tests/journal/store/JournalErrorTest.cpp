/*
 * Fixes the messages a JournalError shows and the details it carries: one table runs errno values
 * through fromErrno and compares what(), and a second test builds a disk-full error and reads its
 * call and errno back.
 */
#include "journal/base/JournalError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(JournalError, MapsErrnoOntoTheUsersMessages)
{
    // Codes without a message of their own show their number padded to at least three digits, so
    // on Linux EIO (5) reads 005 and 1234 keeps all four.
    const std::pair<int, const char*> rows[] = {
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
        { EIO, "Unknown Run-Time error : 005" },
        { ENOSPC, "Unknown Run-Time error : 028" },
        { 0, "Unknown Run-Time error : 000" },
        { 1234, "Unknown Run-Time error : 1234" },
    };
    for (const auto& [error, message] : rows)
        EXPECT_EQ(journal::JournalError::fromErrno("open", error).what(), std::string(message)) << error;
}

TEST(JournalError, DiskFullKeepsTheCauseForDebugging)
{
    const auto error = journal::JournalError::diskFull("fsync", EIO);
    EXPECT_STREQ(error.what(), "Disk Full");
    EXPECT_STREQ(error.call(), "fsync");
    EXPECT_EQ(error.error(), EIO);
}

} // namespace
