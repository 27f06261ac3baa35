#pragma once

#include "journal/FileDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// One thin wrapper per system call the journal makes: each retries EINTR and turns any
// other failure into a JournalError naming the call and its errno.
namespace journal::sys {

FileDescriptor open(const char* name, int flags, mode_t mode = 0666);
struct stat fstat(int fd);
void flockExclusive(int fd);
void flockUnlock(int fd);
std::size_t read(int fd, char* buffer, std::size_t size);
std::size_t write(int fd, const char* data, std::size_t size);
void fsync(int fd);
void ftruncate(int fd, off_t length);

// True when the name has attributes and they are not a directory's. Any failure to get
// them (missing, a loop, a removed working directory) counts as "does not exist".
bool existsAsFile(const char* name) noexcept;

} // namespace journal::sys
