#include "journal/JournalFile.h"

#include "journal/JournalError.h"
#include "journal/SystemCalls.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace journal {

namespace {

    constexpr char endOfText = '\x1a';

    void syncWorkingDirectory()
    {
        FileDescriptor directory = sys::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        sys::fsync(directory.get());
    }

} // namespace

JournalFile JournalFile::open(int accessFlags)
{
    const bool created = !sys::existsAsFile(journalName);
    // O_NONBLOCK: a FIFO or device named like the journal must fail, not hang the window.
    // No O_TRUNC on the create: a file that another program made in the meantime is kept.
    const int flags = accessFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (created ? O_CREAT : 0);
    FileDescriptor fd;
    try {
        fd = sys::open(journalName, flags);
    } catch (const JournalError& error) {
        // A create that finds no directory to create in is a bad path, not a missing file.
        if (created && error.error() == ENOENT)
            throw JournalError(JournalError::messageFor(ENOTDIR), error.call(), error.error());
        throw;
    }
    if (!S_ISREG(sys::fstat(fd.get()).st_mode))
        throw JournalError(JournalError::messageFor(EACCES), "fstat", 0);
    sys::flockExclusive(fd.get());
    return JournalFile(std::move(fd), created);
}

JournalFile JournalFile::openForAppend() { return open(O_WRONLY | O_APPEND); }

JournalFile JournalFile::openForReading() { return open(O_RDONLY); }

void JournalFile::appendEntry(std::string_view entry)
{
    // Nobody else appends while we hold the lock, so this is where our entry will start.
    const off_t lengthBefore = sys::fstat(fd_.get()).st_size;
    try {
        while (!entry.empty()) {
            const std::size_t written = sys::write(fd_.get(), entry.data(), entry.size());
            if (written == 0)
                throw JournalError::diskFull("write", ENOSPC);
            entry.remove_prefix(written);
        }
        sys::fsync(fd_.get());
        if (created_)
            syncWorkingDirectory();
    } catch (const JournalError& error) {
        // Best effort: if even this fails, a later append still starts after whatever is
        // there, and the user has been told that the save failed.
        try {
            sys::ftruncate(fd_.get(), lengthBefore);
            sys::fsync(fd_.get());
        } catch (const JournalError&) {
        }
        throw JournalError::diskFull(error.call(), error.error());
    }
}

std::unique_ptr<FileBytes> JournalFile::releaseForReading() &&
{
    const auto length = static_cast<std::uint64_t>(sys::fstat(fd_.get()).st_size);
    sys::flockUnlock(fd_.get());
    return std::make_unique<FileBytes>(std::move(fd_), length);
}

std::string JournalFile::readWhole()
{
    const off_t size = sys::fstat(fd_.get()).st_size;
    // The size is only a hint (the file may change under us), so read until read() says the
    // end is reached. One byte to spare lets that final read happen without growing the text.
    std::string text(size > 0 ? static_cast<std::size_t>(size) + 1 : 4096, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() * 2);
        const std::size_t got = sys::read(fd_.get(), text.data() + used, text.size() - used);
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a byte search, not a string.
        if (const void* stop = std::memchr(text.data() + used, endOfText, got)) {
            used = static_cast<std::size_t>(static_cast<const char*>(stop) - text.data());
            break;
        }
        if (got == 0)
            break;
        used += got;
    }
    text.resize(used);
    return text;
}

} // namespace journal
