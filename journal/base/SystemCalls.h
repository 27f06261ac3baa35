#pragma once

#include "journal/base/FileDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <span>
#include <string>

// One thin wrapper per system call the journal makes: each retries EINTR and turns any
// other failure into a JournalError naming the call and its errno.
namespace journal::sys {

FileDescriptor open(const char* name, int flags, mode_t mode = 0666);
FileDescriptor openAt(int directory, const char* name, int flags, mode_t mode = 0600);
struct stat fstat(int fd);
void flockUnlock(int fd);
// The attributes of the name itself (a symlink is not followed); false when it does not exist.
bool lstatAt(int directory, const char* name, struct stat& status);
std::string readlinkAt(int directory, const char* name);
// True once the lock is held, false when another holder has it (EWOULDBLOCK).
bool tryFlockExclusive(int fd);
std::size_t read(int fd, char* buffer, std::size_t size);
std::size_t pread(int fd, char* buffer, std::size_t size, off_t offset);
std::size_t write(int fd, const char* data, std::size_t size);
std::size_t writev(int fd, const iovec* pieces, int count);
// Writes all the pieces, however many calls the kernel needs; `written` counts what went out,
// so that a failure knows how many bytes are ours. A write that makes no progress is ENOSPC.
// The pieces are consumed.
void writeAll(int fd, std::span<iovec> pieces, std::size_t& written);
void writeAll(int fd, const char* data, std::size_t size);
// All of `data` at `offset`, whatever the descriptor's own offset.
void writeAllAt(int fd, const char* data, std::size_t size, off_t offset);
// Reads until `size` bytes from `offset` are in, or the file ends; returns how many came.
std::size_t readFully(int fd, char* buffer, std::size_t size, off_t offset);
// Makes the directory; false when it was already there.
bool mkdirAt(int directory, const char* name, mode_t mode);
void fsync(int fd);
void ftruncate(int fd, off_t length);
// Removes the name; a name that is already gone is not an error.
void unlinkAt(int directory, const char* name);
// Gives the file `from` the name `to` in the same directory, in place of any file there.
void renameAt(int directory, const char* from, const char* to);

} // namespace journal::sys
