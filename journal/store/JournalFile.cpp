#include "journal/store/JournalFile.h"

#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"
#include "journal/store/IntentRecord.h"
#include "journal/store/SignalBlock.h"

#include <fcntl.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace journal {

namespace {

    // How often a waiting open asks for the lock again.
    constexpr std::chrono::milliseconds lockPoll { 10 };

    // Exactly size bytes from offset, or fewer when the file ends first.
    std::string readAt(int fd, off_t offset, std::size_t size)
    {
        std::string bytes(size, '\0');
        std::size_t used = 0;
        while (used < size) {
            const std::size_t got
                = sys::pread(fd, bytes.data() + used, size - used, offset + static_cast<off_t>(used));
            if (got == 0)
                break;
            used += got;
        }
        bytes.resize(used);
        return bytes;
    }

    // Writes all the pieces with as few calls as the kernel allows, counting what went out so
    // that a failure knows how many bytes are ours.
    void writeAll(int fd, std::vector<iovec>& pieces, std::size_t& written)
    {
        std::size_t next = 0;
        while (next < pieces.size()) {
            const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
            std::size_t done = sys::writev(fd, pieces.data() + next, count);
            if (done == 0)
                throw JournalError::diskFull("writev", ENOSPC);
            written += done;
            while (next < pieces.size() && done >= pieces[next].iov_len)
                done -= pieces[next++].iov_len;
            if (done > 0) {
                pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + done;
                pieces[next].iov_len -= done;
            }
        }
    }

    // Cuts the file from `length` on, but only while it is still `end` bytes long: what another
    // program appended after our bytes is never cut. A write lease closes the gap between
    // looking at the size and cutting: while we hold it, another program's open (as `>>`
    // does for every line) waits, and we cannot get it while one has the file open. The lease
    // break signal is ignored for that moment, since we let go at once anyway. Where leases
    // are not to be had (another owner's file, a file system without them), the size alone
    // decides. True when cut.
    bool cutBack(int fd, off_t end, off_t length)
    {
        struct sigaction ignore { };
        struct sigaction previous { };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGIO, &ignore, &previous);
        const bool leased = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
        const int leaseError = errno;
        bool cut = false;
        try {
            if ((leased || leaseError != EAGAIN) && sys::fstat(fd).st_size == end) {
                sys::ftruncate(fd, length);
                cut = true;
            }
        } catch (const JournalError&) {
            if (leased)
                ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::sigaction(SIGIO, &previous, nullptr);
            throw;
        }
        if (leased)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::sigaction(SIGIO, &previous, nullptr);
        if (cut)
            sys::fsync(fd);
        return cut;
    }

} // namespace

JournalFile::JournalFile(JournalLocation location, FileDescriptor fd, bool created, bool writable)
    : location_(std::move(location))
    , fd_(std::move(fd))
    , created_(created)
    , writable_(writable)
    , recordName_(IntentRecord::nameFor(location_.name()))
{
}

JournalFile JournalFile::open(bool forAppend)
{
    // A save reads the bytes before its entry too, to recognise the journal after a crash.
    const int access = forAppend ? O_RDWR | O_APPEND : O_RDONLY;
    for (int attempt = 0;; ++attempt) {
        JournalLocation location = JournalLocation::find(journalName);
        const bool created = !location.exists();
        // O_NONBLOCK: a FIFO or device named like the journal must fail, not hang the window.
        // O_NOFOLLOW: every link on the way was judged by JournalLocation; one that appears
        // in the meantime is not followed. O_EXCL without O_TRUNC on the create: a file that
        // another program made in the meantime is never emptied, and is judged like any other.
        const int flags
            = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (created ? O_CREAT | O_EXCL : 0);
        FileDescriptor fd;
        try {
            fd = sys::openAt(location.directory(), location.name().c_str(), flags, 0600);
        } catch (const JournalError& error) {
            if (created && error.error() == EEXIST && attempt < 3)
                continue;
            // A create that finds no directory to create in is a bad path, not a missing file.
            if (created && error.error() == ENOENT)
                throw JournalError(JournalError::messageFor(ENOTDIR), error.call(), error.error());
            throw;
        }
        const struct stat status = sys::fstat(fd.get());
        if (!S_ISREG(status.st_mode))
            throw JournalError(JournalError::messageFor(EACCES), "fstat", 0);
        location.checkOwnerOf(status);
        if (created)
            sys::fsync(location.directory());
        JournalFile file(std::move(location), std::move(fd), created, forAppend);
        file.waitForLock();
        file.finishUnfinishedSave();
        return file;
    }
}

JournalFile JournalFile::openForAppend() { return open(true); }

JournalFile JournalFile::openForReading() { return open(false); }

void JournalFile::waitForLock()
{
    // Another Quillomat holds the journal only for the length of one command, so a short
    // wait turns most collisions into a brief delay instead of an error.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (!sys::tryFlockExclusive(fd_.get())) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw JournalError::fromErrno("flock", EWOULDBLOCK);
        std::this_thread::sleep_for(lockPoll);
    }
}

void JournalFile::finishUnfinishedSave()
{
    const std::optional<IntentRecord> record = IntentRecord::read(location_.directory(), recordName_);
    if (!record)
        return;
    const SignalBlock holdSignals;
    // A record whose own write was torn was never followed by any byte of its entry.
    if (record->isWhole())
        applyRecord(*record);
    IntentRecord::remove(location_.directory(), recordName_);
}

FileDescriptor JournalFile::openForRepair()
{
    FileDescriptor writer = sys::openAt(location_.directory(), location_.name().c_str(),
        O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    const struct stat mine = sys::fstat(fd_.get());
    const struct stat other = sys::fstat(writer.get());
    if (mine.st_dev != other.st_dev || mine.st_ino != other.st_ino)
        throw JournalError::fromErrno("journal replaced", EACCES);
    return writer;
}

void JournalFile::applyRecord(const IntentRecord& record)
{
    // Only a journal that is recognisably the one the record was written for, whose bytes
    // from the entry's start are the start of that entry, is touched; anything else (a journal
    // cut shorter, replaced, or written to by another program after a partial entry) is left
    // as it is, since its bytes may not be ours to complete or cut.
    const off_t size = sys::fstat(fd_.get()).st_size;
    const off_t start = record.lengthBefore();
    const std::string& entry = record.entry();
    if (size < start || static_cast<std::size_t>(start) < record.anchor().size())
        return;
    const off_t anchorStart = start - static_cast<off_t>(record.anchor().size());
    if (readAt(fd_.get(), anchorStart, record.anchor().size()) != record.anchor())
        return;
    const std::size_t present = std::min(static_cast<std::size_t>(size - start), entry.size());
    if (present == entry.size())
        return; // whole already (whatever another program appended after it is theirs)
    if (readAt(fd_.get(), start, present) != std::string_view(entry).substr(0, present))
        return;

    // From here the journal ends in the first `present` bytes of the entry and nothing else.
    FileDescriptor ownWriter;
    const int writer = writable_ ? fd_.get() : (ownWriter = openForRepair()).get();
    if (record.wantsRollback()) {
        // The save failed in a window that still has the note: remove its bytes.
        if (present == 0)
            return;
        try {
            sys::ftruncate(writer, start);
            sys::fsync(writer);
            return;
        } catch (const JournalError& error) {
            // An append-only file cannot be cut: the entry is completed instead.
            if (error.error() != EPERM && error.error() != EACCES)
                throw JournalError::diskFull(error.call(), error.error());
        }
    }
    const std::string_view rest = std::string_view(entry).substr(present);
    try {
        std::size_t ignored = 0;
        std::vector<iovec> pieces { { const_cast<char*>(rest.data()), rest.size() } };
        writeAll(writer, pieces, ignored);
        sys::fsync(writer);
    } catch (const JournalError& error) {
        throw JournalError::diskFull(error.call(), error.error());
    }
}

std::unique_ptr<FileBytes> JournalFile::releaseForReading() &&
{
    const auto length = static_cast<std::uint64_t>(sys::fstat(fd_.get()).st_size);
    sys::flockUnlock(fd_.get());
    return std::make_unique<FileBytes>(std::move(fd_), length);
}

void JournalFile::appendEntry(std::span<const std::string_view> entry)
{
    std::vector<iovec> pieces;
    pieces.reserve(entry.size());
    for (const std::string_view piece : entry) {
        if (!piece.empty())
            pieces.push_back({ const_cast<char*>(piece.data()), piece.size() });
    }
    if (pieces.empty())
        return;

    // From here until the entry is on the disk, a logout's SIGTERM or SIGHUP waits.
    const SignalBlock holdSignals;
    // Nobody else that locks appends while we hold the lock, so this is where our entry starts.
    const off_t lengthBefore = sys::fstat(fd_.get()).st_size;
    const std::size_t anchorLength
        = std::min<std::size_t>(IntentRecord::anchorSize, static_cast<std::size_t>(lengthBefore));
    const std::string anchor
        = readAt(fd_.get(), lengthBefore - static_cast<off_t>(anchorLength), anchorLength);
    try {
        IntentRecord::write(location_.directory(), recordName_, lengthBefore, anchor, entry);
    } catch (const JournalError& error) {
        try {
            sys::unlinkAt(location_.directory(), recordName_.c_str());
        } catch (const JournalError&) {
        }
        // A record that cannot be made (a read-only directory) says so; one that cannot be
        // written out is a full disk like any other.
        if (std::strcmp(error.call(), "openat") == 0)
            throw;
        throw JournalError::diskFull(error.call(), error.error());
    }

    std::size_t written = 0;
    try {
        writeAll(fd_.get(), pieces, written);
        sys::fsync(fd_.get());
    } catch (const JournalError& error) {
        rollBack(lengthBefore, written);
        throw JournalError::diskFull(error.call(), error.error());
    }
    // The entry is safe. A record that cannot be removed now is removed by the next command,
    // which finds the entry whole; reporting a failure here would only make the user save the
    // note twice.
    try {
        IntentRecord::remove(location_.directory(), recordName_, false);
    } catch (const JournalError&) {
    }
}

void JournalFile::rollBack(off_t lengthBefore, std::size_t written) noexcept
{
    try {
        // Only our own bytes are cut, and only when nothing follows them: a program that
        // appended meanwhile without locking keeps what it wrote.
        if (written == 0 || cutBack(fd_.get(), lengthBefore + static_cast<off_t>(written), lengthBefore)) {
            IntentRecord::remove(location_.directory(), recordName_);
            return;
        }
    } catch (const JournalError&) {
    }
    // Not cut (an append-only file, a failing disk, bytes of another program after ours):
    // the record stays and tells the next command to finish the job, so the failure is not
    // lost with this process.
    IntentRecord::markForRollback(location_.directory(), recordName_);
}

} // namespace journal
