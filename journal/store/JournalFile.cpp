#include "journal/store/JournalFile.h"

#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"
#include "journal/store/EntryPieces.h"
#include "journal/store/FailedSave.h"
#include "journal/store/LockHolders.h"
#include "journal/store/SignalBlock.h"
#include "journal/store/WriteLease.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

namespace journal {

namespace {

    // How often a waiting open asks for the lock again.
    constexpr std::chrono::milliseconds lockPoll { 10 };

    // How much of the journal and of a record a repair holds at a time.
    constexpr std::size_t chunkSize = 1 << 20;

    // Cuts the file back to `length`, but only under a lease and while the file is as
    // `unchanged` says: what another program appended is never cut. True when cut; the cut
    // is not yet synced.
    template <typename Unchanged> bool cutBack(int fd, off_t length, Unchanged unchanged)
    {
        const WriteLease lease(fd);
        if (!lease.held() || !unchanged(sys::fstat(fd)))
            return false;
        sys::ftruncate(fd, length);
        return true;
    }

    bool isWriteFailure(int error)
    {
        return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO || error == EROFS
            || error == EPERM || error == EACCES || error == EBADF;
    }

} // namespace

JournalFile::JournalFile(JournalLocation location, FileDescriptor fd, bool created, bool writable)
    : location_(std::move(location))
    , fd_(std::move(fd))
    , created_(created)
    , writable_(writable)
{
}

JournalFile JournalFile::open(bool forAppend)
{
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (int attempt = 0;; ++attempt) {
        JournalLocation location = JournalLocation::find(journalName);
        const bool created = !location.exists();
        // O_NONBLOCK: a FIFO or device named like the journal must fail, not hang the window.
        // O_NOFOLLOW: every link on the way was judged by JournalLocation; one that appears
        // in the meantime is not followed. O_EXCL without O_TRUNC on the create: a file that
        // another program made in the meantime is never emptied, and is judged like any other.
        // A view opens for writing too where it may, so that it can repair an unfinished save;
        // a journal it may only read is shown as it stands.
        const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (created ? O_CREAT | O_EXCL : 0);
        FileDescriptor fd;
        bool writable = true;
        try {
            try {
                fd = sys::openAt(
                    location.directory(), location.name().c_str(), flags | O_RDWR | O_APPEND, 0600);
            } catch (const JournalError& error) {
                const int cause = error.error();
                if (forAppend || created
                    || (cause != EACCES && cause != EPERM && cause != EROFS && cause != ETXTBSY))
                    throw;
                fd = sys::openAt(location.directory(), location.name().c_str(), flags | O_RDONLY);
                writable = false;
            }
        } catch (const JournalError& error) {
            if (created && error.error() == EEXIST && attempt < 3)
                continue;
            // Another Quillomat's write lease during a repair makes the open fail at once
            // rather than wait: that is a held lock, waited for like one.
            if (error.error() == EWOULDBLOCK) {
                if (std::chrono::steady_clock::now() >= deadline)
                    throw JournalError::fromErrno("flock", EWOULDBLOCK);
                std::this_thread::sleep_for(lockPoll);
                continue;
            }
            // A create that finds no directory to create in is a bad path, not a missing file.
            if (created && error.error() == ENOENT)
                throw JournalError(JournalError::messageFor(ENOTDIR), error.call(), error.error());
            // No free inode (or quota) for a new journal.
            if (error.error() == ENOSPC || error.error() == EDQUOT)
                throw JournalError::diskFull(error.call(), error.error());
            throw;
        }
        const struct stat status = sys::fstat(fd.get());
        if (!S_ISREG(status.st_mode))
            throw JournalError(JournalError::messageFor(EACCES), "fstat", 0);
        location.checkOwnerOf(status);
        if (created)
            location.syncDirectory();
        JournalFile file(std::move(location), std::move(fd), created, writable);
        file.lockAndFinishUnfinishedSave(forAppend);
        return file;
    }
}

JournalFile JournalFile::openForAppend() { return open(true); }

JournalFile JournalFile::openForReading() { return open(false); }

void JournalFile::lockAndFinishUnfinishedSave(bool forAppend)
{
    // Another Quillomat holds the journal only for the length of one command, so a short
    // wait turns most collisions into a brief delay instead of an error. The user's own
    // Quillomats exclude each other by the record first, which no other user can lock; the
    // journal's lock then keeps out the user's other programs that lock it. Other users may
    // hold it for as long as they like: when none of the holders is the user's own, the
    // command goes on without it.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    const auto waitFor = [deadline](const auto& tryLock) {
        while (!tryLock()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(lockPoll);
        }
        return true;
    };
    const auto lockJournal = [&] {
        const bool locked = waitFor([this] { return sys::tryFlockExclusive(fd_.get()); });
        if (!locked && LockHolders::anyOfOurs(fd_.get()))
            throw JournalError::fromErrno("flock", EWOULDBLOCK);
        return locked;
    };
    const struct stat journal = sys::fstat(fd_.get());
    // False when another command of ours holds the record past the wait.
    const auto openRecord = [&](bool create) {
        for (bool again = false;; again = true) {
            record_ = IntentRecord::open(journal, create, fd_.get());
            if (!record_)
                return true;
            if (!waitFor([this] { return record_->tryLock(); }))
                return false;
            // Another window of ours was copying that record for this file from another one's
            // while we looked, and was stopped before the copy was whole: it is made again now
            // that nobody is at it, rather than taken for a save that never began.
            if (again || !record_->hasContent() || record_->isWhole())
                return true;
            record_.reset();
        }
    };
    if (forAppend) {
        // A save cannot be made safe without its record: its failures are the save's.
        bool recordLocked = false;
        try {
            recordLocked = openRecord(true);
        } catch (const JournalError& error) {
            // A record that is not our own stays "Access denied"; one that cannot be made is
            // a full or failing disk, like a failed write of it. A folder that cannot be
            // looked through says so itself.
            const int cause = error.error();
            if ((cause == ENOSPC || cause == EDQUOT || cause == EIO)
                && error.what() == JournalError::messageFor(cause))
                throw JournalError::diskFull(error.call(), error.error());
            throw;
        }
        if (!recordLocked)
            throw JournalError::fromErrno("flock", EWOULDBLOCK);
        const bool locked = lockJournal();
        try {
            repair(true);
        } catch (const JournalError& error) {
            if (isWriteFailure(error.error()))
                throw JournalError::diskFull(error.call(), error.error());
            throw;
        }
        if (!pending_)
            lease_.reset();
        // Without the lock, no entry is glued to a line that another program is writing.
        if (!locked && !pending_ && !endsWithLineBreak())
            throw JournalError::fromErrno("flock", EWOULDBLOCK);
        return;
    }
    // A view shows the journal as it stands whatever keeps a record from being applied (a
    // full disk, a read-only file system, a state directory out of reach, another window of
    // ours at work): the record stays for a later command.
    try {
        if (!openRecord(false))
            record_.reset();
    } catch (const JournalError&) {
        record_.reset();
    }
    lockJournal();
    try {
        repair(false);
    } catch (const JournalError&) {
    }
    lease_.reset();
}

bool JournalFile::endsWithLineBreak() const
{
    const off_t size = sys::fstat(fd_.get()).st_size;
    char last = '\n';
    return size == 0 || (sys::readFully(fd_.get(), &last, 1, size - 1) == 1 && last == '\n');
}

std::optional<std::uint64_t> JournalFile::entryPresent(bool* moved)
{
    if (const std::optional<std::uint64_t> present = entryWhereNoted())
        return present;
    // A failed save's bytes left pending, or a killed save's part, moved by a change the user
    // made before them (old lines removed to make room, a typo fixed, by an editor that writes
    // the file in place, which keeps the record's).
    IntentRecord& record = *record_;
    const struct stat journal = sys::fstat(fd_.get());
    std::optional<IntentRecord::Place> place;
    if (record.wantsRemoval())
        place = record.pendingMoved(fd_.get(), journal, false);
    else if (const std::optional<off_t> start = record.cutShortMoved(fd_.get(), journal))
        place = IntentRecord::Place { *start, false };
    if (!place)
        return std::nullopt;
    record.entryWentTo(place->start, place->onItsLine);
    if (moved)
        *moved = true;
    return static_cast<std::uint64_t>(journal.st_size - place->start);
}

std::optional<std::uint64_t> JournalFile::entryWhereNoted()
{
    // How much of the record's entry the journal holds from the entry's start, when the
    // journal is recognisably the one the record was written for: the bytes before the start
    // are the anchor, and those from it are the entry's first ones. Nothing when anything else
    // is there (a journal cut shorter, rewritten, or another program's bytes after ours).
    IntentRecord& record = *record_;
    const off_t size = sys::fstat(fd_.get()).st_size;
    const off_t anchorEnd = record.anchorEnd();
    const std::string& anchor = record.anchor();
    if (size < record.entryStart())
        return std::nullopt;
    if (record.onItsLine()) {
        // A repair found the entry's bytes on a line of their own after the user's change
        // removed the anchor, and was stopped before it completed them.
        char previous = '\n';
        if (record.entryStart() > 0
            && (sys::readFully(fd_.get(), &previous, 1, record.entryStart() - 1) != 1 || previous != '\n'))
            return std::nullopt;
    } else {
        std::string anchorBytes(anchor.size(), '\0');
        if (anchorEnd < static_cast<off_t>(anchor.size())
            || sys::readFully(fd_.get(), anchorBytes.data(), anchor.size(),
                   anchorEnd - static_cast<off_t>(anchor.size()))
                != anchor.size()
            || anchorBytes != anchor)
            return std::nullopt;
    }
    const entry_pieces::EntryReader entry = [&record](std::uint64_t offset, char* buffer, std::size_t size) {
        return record.readEntry(offset, buffer, size);
    };
    const auto presentFrom
        = [&](off_t start) { return std::min(static_cast<std::uint64_t>(size - start), record.entrySize()); };
    if (entry_pieces::fileHolds(fd_.get(), record.entryStart(), presentFrom(record.entryStart()), entry))
        return presentFrom(record.entryStart());
    // A program appending without locking (`>>`) may have put whole lines in between the
    // save's look at the journal and its write, and a save killed in its write never noted
    // where its bytes went: a part of the entry cut short is then the journal's last bytes,
    // right after a line break, the first one that ends the journal with the entry's
    // beginning.
    if (record.onItsLine() || record.entryStart() != anchorEnd)
        return std::nullopt;
    const std::optional<off_t> moved = entry_pieces::partAtEnd(fd_.get(),
        std::max<off_t>(anchorEnd + 1, size - static_cast<off_t>(record.entrySize()) + 1), 1, entry,
        [](std::uint64_t) { return true; });
    if (moved) {
        record.entryWentTo(*moved);
        return presentFrom(*moved);
    }
    return std::nullopt;
}

void JournalFile::repair(bool forAppend)
{
    if (!record_ || !record_->hasContent())
        return;
    const SignalBlock holdSignals;
    // Under a lease where one is to be had, from the record's reading to the completion (for
    // a failed save's pending bytes, the save's own, see appendEntry), so that a program
    // appending meanwhile (a `>>` line) waits: reading a big record and looking for its part
    // take seconds on a slow disk, and a line that came in after the part would leave the
    // entry torn for good, or, between the look and a retry's completion, saved twice.
    if (writable_)
        lease_ = std::make_unique<WriteLease>(fd_.get());
    const struct stat journal = sys::fstat(fd_.get());
    // A torn record was never followed by any byte of its entry.
    if (!record_->load(journal)) {
        record_->clearDurably();
        return;
    }
    const IntentRecord::State now = IntentRecord::State::of(journal);
    bool moved = false;
    const std::optional<std::uint64_t> present = entryPresent(&moved);
    const auto start = record_->entryStart();
    if (record_->wantsRemoval()) {
        // A save that failed in a window that still has the note: its bytes go, but only
        // while the journal is exactly as that save left it, and only under a lease. While
        // they are still the journal's last, they stay pending whatever else changed (a
        // chmod, a touch): the next save completes them rather than glue its entry to them.
        if (!present || *present == 0 || now.size != static_cast<std::uint64_t>(start) + *present) {
            record_->clearDurably();
            return;
        }
        if (now != record_->state()) {
            pending_ = *present;
            return;
        }
        bool cut = false;
        try {
            cut = writable_ && cutBack(fd_.get(), start, [&](const struct stat& status) {
                return IntentRecord::State::of(status) == record_->state();
            });
        } catch (const JournalError&) {
            // An append-only file cannot be cut: its bytes stay pending like any others.
        }
        if (cut) {
            FailedSave::cutBack(start);
            sys::fsync(fd_.get());
            record_->clearDurably();
            return;
        }
        pending_ = *present;
        return;
    }
    // A save cut short: the user did click Save, so the entry is completed, unless the
    // journal is not ours to complete. With none of the entry there, only a journal nobody
    // changed since the record was written is completed: a power cut may have dropped the
    // bytes, but an editor that removed a finished entry changed the file. With part of it
    // there, only a journal whose bytes nobody changed after our write: a kill after a
    // finished save may have left its record, and the user may have removed the entry's last
    // lines since. But a part cut inside a line, moved by the user's change before it or not,
    // is what a kill in our write leaves, never what removing lines leaves: it is completed
    // whatever the times say (a `touch`, an editor or a backup tool writing the journal again
    // unchanged), or the next entry would be glued to it.
    if (forAppend && present && *present == record_->entrySize()
        && now.size == static_cast<std::uint64_t>(start) + *present)
        wholeEntryAt_ = start;
    if (!present || *present == record_->entrySize() || (*present == 0 && now != record_->state())
        || (*present > 0 && !moved && !record_->cutInsideALine(*present)
            && record_->journalChangedSince(journal))) {
        record_->clearDurably();
        return;
    }
    if (!writable_)
        return;
    record_->markWriteStart(true);
    completeEntry(*present);
    record_->clearDurably();
}

bool JournalFile::completeEntry(std::uint64_t present)
{
    // Under a lease where one is to be had, so that nobody appends between the look at the
    // journal's end and the write. Without one, the rest goes with one write, so that another
    // program's append lands before it or after it, never inside.
    const WriteLease lease(fd_.get());
    const auto expected = static_cast<std::uint64_t>(record_->entryStart()) + present;
    if (static_cast<std::uint64_t>(sys::fstat(fd_.get()).st_size) != expected)
        return false;
    // Where the address space is too small to map the record (a memory limit), the mapping
    // fails and the entry stays pending: the view shows the journal as it stands.
    if (!lease.held() && record_->entrySize() - present > chunkSize) {
        record_->appendEntryAtOnce(fd_.get(), present);
        record_->markWritten();
        sys::fsync(fd_.get());
        return true;
    }
    std::string bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, record_->entrySize() - present)), '\0');
    bool mayWriteAtOnce = true;
    for (std::uint64_t at = present; at < record_->entrySize();) {
        // Another program waits to open the journal (a `>>` writer): the rest goes with one
        // write before the lease is gone, so that its line comes after the entry. Where the
        // address space is too small for that (a memory limit), the pieces go on while the
        // lease lasts: given up now, it would let the writer's line in right after our part.
        if (mayWriteAtOnce && lease.held() && !lease.unbroken()) {
            try {
                record_->appendEntryAtOnce(fd_.get(), at);
                break;
            } catch (const JournalError& error) {
                if (error.error() != ENOMEM)
                    throw;
                mayWriteAtOnce = false;
            }
        }
        const std::size_t got = record_->readEntry(at, bytes.data(), bytes.size());
        sys::writeAll(fd_.get(), bytes.data(), got);
        at += got;
    }
    record_->markWritten();
    sys::fsync(fd_.get());
    return true;
}

bool JournalFile::endsWith(off_t start, std::span<const std::string_view> entry) const
{
    const std::uint64_t size = entry_pieces::sizeOf(entry);
    return static_cast<std::uint64_t>(sys::fstat(fd_.get()).st_size)
        == static_cast<std::uint64_t>(start) + size
        && entry_pieces::fileHolds(fd_.get(), start, entry, size);
}

bool JournalFile::isPendingEntry(std::span<const std::string_view> entry) const
{
    std::uint64_t size = 0;
    for (const std::string_view piece : entry)
        size += piece.size();
    if (size != record_->entrySize())
        return false;
    std::string bytes;
    std::uint64_t at = 0;
    for (const std::string_view piece : entry) {
        for (std::size_t done = 0; done < piece.size();) {
            const std::size_t want = std::min(chunkSize, piece.size() - done);
            bytes.resize(want);
            record_->readEntry(at, bytes.data(), want);
            if (piece.compare(done, want, bytes) != 0)
                return false;
            done += want;
            at += want;
        }
    }
    return true;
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
    // The repair's lease, held where a failed save's bytes stayed pending, goes when this save
    // is done with them, whatever happens.
    struct ReleaseLease {
        std::unique_ptr<WriteLease>& lease;
        ~ReleaseLease() { lease.reset(); }
    } const releaseLease { lease_ };
    if (pieces.empty())
        return;

    // From here until the entry is on the disk, a logout's SIGTERM or SIGHUP waits.
    const SignalBlock holdSignals;
    if (wholeEntryAt_ && FailedSave::mayBeRetryOf(entry) && endsWith(*wholeEntryAt_, entry)) {
        FailedSave::forget();
        return;
    }
    if (!pending_) {
        // This window's failed save, its record lost or dropped, left part of its entry at
        // the journal's end. When the user changed the note since, the part is cut back where
        // that is safe, as its record would have had it; otherwise a record is written for it
        // again, and it is completed below. From the look on, under a lease where one is to be
        // had, as a repair's: a `>>` line let in after the look would have the part completed
        // after it, or the whole note saved again after the part.
        if (writable_ && !lease_ && FailedSave::mayHavePart())
            lease_ = std::make_unique<WriteLease>(fd_.get());
        if (const std::optional<FailedSave::Part> part = FailedSave::partAtEnd(fd_.get())) {
            const std::string failed(part->entry);
            const std::string_view failedEntry[] = { failed };
            const bool same = FailedSave::mayBeRetryOf(entry);
            // Bytes that end with a line break may be another window's whole entry of a note
            // that begins the same, saved after it cut ours back: for a changed note they stay
            // as they are, and the entry goes after them on a line of its own. Only the bytes
            // this window knows it left are cut.
            if (same || failed[static_cast<std::size_t>(part->present) - 1] != '\n') {
                if (same || !part->known || !cutFailedPart(part->start, part->present))
                    adoptPart(part->start, part->present, failedEntry);
            }
        }
    }
    if (pending_ && !FailedSave::mayBeRetryOf(entry)) {
        // This window's failed save, the note changed since: exactly the bytes the window
        // knows it left are cut back where a lease allows it, even after the user removed old
        // lines before them.
        const std::optional<FailedSave::Part> part = FailedSave::partAtEnd(fd_.get());
        const off_t start = record_->entryStart();
        if (part && part->known && part->start == start && part->present == *pending_
            && part->entry[static_cast<std::size_t>(part->present) - 1] != '\n'
            && cutFailedPart(start, *pending_)) {
            record_->clearDurably();
            pending_.reset();
        }
    }
    if (pending_) {
        // A failed save's bytes that could not be cut back are completed rather than left
        // glued to this entry; when this is the same entry (the user pressing Save again),
        // that is the whole save.
        std::optional<bool> same;
        try {
            same = isPendingEntry(entry);
            record_->markToComplete();
            same = completeEntry(*pending_) && *same;
        } catch (const JournalError& error) {
            // Marked to complete, the record would be completed and dropped by the next
            // command, which could then no longer tell that the user's retry is this entry.
            // Marked failed again for the journal as it is now, it stays pending, and the
            // window remembers what of it is there now.
            struct stat now { };
            if (::fstat(fd_.get(), &now) == 0)
                record_->markFailed(now);
            // The window remembers what of the pending entry is there now: of this note, or of
            // the one this window failed to save before the user changed it. When the record
            // could not even be read back, what the window remembers stays.
            if (same) {
                std::uint64_t present = 0;
                try {
                    present = entryPresent().value_or(0);
                } catch (const JournalError&) {
                    present = *pending_;
                }
                if (*same)
                    FailedSave::remember(record_->entryStart(), entry, present);
                else
                    FailedSave::stayed(record_->entryStart(), present);
            }
            throw JournalError::diskFull(error.call(), error.error());
        }
        record_->clearDurably();
        pending_.reset();
        if (*same) {
            FailedSave::forget();
            return;
        }
    }
    // This window's failed save of the same note, completed meanwhile by another window or by
    // the repair of a record it could not empty.
    if (FailedSave::isInJournal(fd_.get(), entry)) {
        FailedSave::forget();
        return;
    }

    // Nobody else that locks appends while we hold the lock, so this is where our entry starts.
    const struct stat before = sys::fstat(fd_.get());
    const off_t lengthBefore = before.st_size;
    std::string anchor(
        std::min<std::size_t>(IntentRecord::anchorSize, static_cast<std::size_t>(lengthBefore)), '\0');
    anchor.resize(sys::readFully(
        fd_.get(), anchor.data(), anchor.size(), lengthBefore - static_cast<off_t>(anchor.size())));
    try {
        record_->write(before, anchor, entry);
    } catch (const JournalError& error) {
        // A record that could not be emptied either is completed by the next command.
        if (record_->clear())
            FailedSave::nothingStayed();
        else
            FailedSave::remember(lengthBefore, entry);
        throw JournalError::diskFull(error.call(), error.error());
    }

    record_->markWriteStart(false);
    std::size_t written = 0;
    try {
        sys::writeAll(fd_.get(), pieces, written);
        record_->markWritten();
        sys::fsync(fd_.get());
    } catch (const JournalError& error) {
        rollBack(lengthBefore, written, entry);
        throw JournalError::diskFull(error.call(), error.error());
    }
    // The entry is safe. Emptying the record is synced: a record that came back after a power
    // cut could not tell an entry whose end the user removed since from one cut short, and
    // would append the removed lines again.
    record_->clearDurably();
    FailedSave::forget();
}

bool JournalFile::cutFailedPart(off_t start, std::uint64_t present)
{
    const auto end = start + static_cast<off_t>(present);
    try {
        if (!writable_
            || !cutBack(fd_.get(), start, [end](const struct stat& status) { return status.st_size == end; }))
            return false;
    } catch (const JournalError&) {
        // An append-only journal: the part is completed like one that could not be cut.
        return false;
    }
    FailedSave::cutBack(start);
    // A sync that fails here fails the entry's own sync after it, which says "Disk Full".
    ::fsync(fd_.get());
    return true;
}

void JournalFile::adoptPart(off_t start, std::uint64_t present, std::span<const std::string_view> entry)
{
    struct stat before = sys::fstat(fd_.get());
    before.st_size = start;
    std::string anchor(
        std::min<std::size_t>(IntentRecord::anchorSize, static_cast<std::size_t>(start)), '\0');
    anchor.resize(
        sys::readFully(fd_.get(), anchor.data(), anchor.size(), start - static_cast<off_t>(anchor.size())));
    try {
        record_->write(before, anchor, entry);
    } catch (const JournalError& error) {
        record_->clear();
        throw JournalError::diskFull(error.call(), error.error());
    }
    pending_ = present;
    // Where the part is now: a retry that fails before completing it must still find it.
    FailedSave::remember(start, entry, present);
}

void JournalFile::rollBack(
    off_t lengthBefore, std::size_t written, std::span<const std::string_view> entry) noexcept
{
    // Whatever happens to the bytes below, they may end up whole where they began: completed
    // by another window, or, when nothing was written and the record could not be emptied, by
    // the next command. A program appending without locking may have put a line in before
    // them: an append leaves the descriptor's offset at its end, which tells where they went.
    const off_t offset = written > 0 ? ::lseek(fd_.get(), 0, SEEK_CUR) : -1;
    off_t start = lengthBefore;
    try {
        // Only where our bytes really are: a line that came in the middle of them (a write
        // cut short, then the next one) leaves them where the record says, not ours to move.
        if (offset > lengthBefore + static_cast<off_t>(written)
            && entry_pieces::fileHolds(fd_.get(), offset - static_cast<off_t>(written), entry, written))
            start = offset - static_cast<off_t>(written);
    } catch (const JournalError&) {
    }
    FailedSave::remember(start, entry, written);
    record_->entryWentTo(start);
    try {
        const off_t end = start + static_cast<off_t>(written);
        if (written == 0) {
            if (record_->clear())
                FailedSave::nothingStayed();
            else
                FailedSave::remember(start, entry);
            return;
        }
        if (cutBack(fd_.get(), start, [end](const struct stat& status) { return status.st_size == end; })) {
            // Whatever is at `start` from now on is another save's, maybe of the same note.
            FailedSave::cutBack(start);
            ::fsync(fd_.get());
            record_->clear();
            return;
        }
    } catch (const JournalError&) {
    }
    // Not cut (another program has the journal open, an append-only file, a failing disk):
    // the record stays and tells the next command to remove the bytes when it can, or to
    // complete them, so the failure is not lost with this process.
    struct stat now { };
    if (::fstat(fd_.get(), &now) == 0)
        record_->markFailed(now);
}

} // namespace journal
