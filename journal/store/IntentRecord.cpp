#include "journal/store/IntentRecord.h"

#include "journal/base/FileDescriptor.h"
#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"
#include "journal/store/EntryPieces.h"
#include "journal/store/StateDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace journal {

namespace {

    // Layout, all numbers little-endian:
    //   0  "QMINTENT"
    //   8  'F' (complete the entry: our write began), 'W' (our write reached the entry's end)
    //      or 'B' (remove it), then the time our write to the journal began ('F') or ended
    //      ('W'), in microseconds since the epoch (7 bytes; 0 when not known)
    //  16  the journal's state: length, change time in seconds and nanoseconds (8 bytes each)
    //  40  CRC-32C of bytes 8 up to 40, and of bytes 44 up to 48 when these are not 0 (4
    //      bytes); then how far past the length before the entry its first byte went (4 bytes:
    //      a line that another program appended between our look at the journal and our write),
    //      or how far a failed save's pending bytes moved as the user changed the journal
    //      before them (below zero: back)
    //  48  device and inode of the journal (8 bytes each)
    //  64  length of the journal before the entry (8 bytes)
    //  72  length of the anchor (8 bytes)
    //  80  length of the entry (8 bytes)
    //  88  anchor, then entry
    //  end CRC-32C of bytes 48 up to here (4 bytes)
    // The mode and the state have a checksum of their own so that they can be changed in
    // place with one small write.
    constexpr std::string_view magic = "QMINTENT";
    constexpr std::size_t stateStart = 8;
    constexpr std::size_t stateEnd = 40;
    constexpr std::size_t displacementAt = 44;
    constexpr std::size_t bodyStart = 48;
    constexpr std::size_t headerSize = 88;
    constexpr char rollForward = 'F';
    constexpr char rollBack = 'B';
    constexpr char writtenToTheEnd = 'W';
    // To complete, at a place a repair found on a line of its own: the anchor is gone.
    constexpr char rollForwardOnItsLine = 'L';
    // How much of a record is read at a time: a repair's memory whatever the entry's size.
    constexpr std::size_t chunkSize = 1 << 20;

    void putNumber(char* at, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }

    void putNumber32(char* at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }

    std::uint32_t getNumber32(const char* at)
    {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(at[i]);
        return value;
    }

    std::uint64_t getNumber(const char* at)
    {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(at[i]);
        return value;
    }

    using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

    constexpr CrcTables makeCrcTables()
    {
        CrcTables tables {};
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            std::uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ ((crc & 1) ? 0x82f63b78U : 0);
            tables[0][byte] = crc;
        }
        for (std::size_t byte = 0; byte < 256; ++byte) {
            for (std::size_t table = 1; table < 8; ++table)
                tables[table][byte]
                    = (tables[table - 1][byte] >> 8) ^ tables[0][tables[table - 1][byte] & 0xff];
        }
        return tables;
    }

    constexpr CrcTables crcTables = makeCrcTables();

    std::uint32_t checksumByTable(std::string_view bytes, std::uint32_t crc) noexcept
    {
        // Eight bytes a step (slicing by 8).
        crc = ~crc;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t left = bytes.size();
        for (; left >= 8; left -= 8, data += 8) {
            const std::uint32_t low = crc
                ^ (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16
                    | std::uint32_t(data[3]) << 24);
            crc = crcTables[7][low & 0xff] ^ crcTables[6][(low >> 8) & 0xff]
                ^ crcTables[5][(low >> 16) & 0xff] ^ crcTables[4][low >> 24] ^ crcTables[3][data[4]]
                ^ crcTables[2][data[5]] ^ crcTables[1][data[6]] ^ crcTables[0][data[7]];
        }
        for (; left > 0; --left, ++data)
            crc = (crc >> 8) ^ crcTables[0][(crc ^ *data) & 0xff];
        return ~crc;
    }

#if defined(__x86_64__)
    // The processor's own CRC-32C instruction: a 10 MB entry in about a millisecond.
    __attribute__((target("sse4.2"))) std::uint32_t checksumWithCrcInstruction(
        std::string_view bytes, std::uint32_t crc) noexcept
    {
        std::uint64_t value = ~crc;
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        for (; left >= 8; left -= 8, data += 8) {
            std::uint64_t word;
            std::memcpy(&word, data, sizeof word);
            value = __builtin_ia32_crc32di(value, word);
        }
        auto small = static_cast<std::uint32_t>(value);
        for (; left > 0; --left, ++data)
            small = __builtin_ia32_crc32qi(small, static_cast<unsigned char>(*data));
        return ~small;
    }
#endif

} // namespace

std::uint32_t IntentRecord::checksum(std::string_view bytes, std::uint32_t crc) noexcept
{
#if defined(__x86_64__)
    static const bool hasCrcInstruction = __builtin_cpu_supports("sse4.2");
    if (hasCrcInstruction)
        return checksumWithCrcInstruction(bytes, crc);
#endif
    return checksumByTable(bytes, crc);
}

IntentRecord::State IntentRecord::State::of(const struct stat& file) noexcept
{
    return { static_cast<std::uint64_t>(file.st_size), file.st_ctim.tv_sec, file.st_ctim.tv_nsec };
}

std::string IntentRecord::nameFor(const struct stat& journal)
{
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(journal.st_dev),
        static_cast<unsigned long long>(journal.st_ino));
    return name;
}

namespace {

    // Whether the journal holds the record's anchor right before the entry's start and, after
    // it, a part of the entry: the state a save cut short leaves, and that no other file
    // holds by chance.
    bool holdsPartOf(const IntentRecord& record, int journal, const struct stat& status)
    {
        const off_t anchorEnd = record.anchorEnd();
        const off_t start = record.entryStart();
        const auto anchorSize = static_cast<off_t>(record.anchor().size());
        if (anchorEnd < anchorSize || status.st_size <= start)
            return false;
        const auto present
            = std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size - start), record.entrySize());
        std::string ours(chunkSize, '\0');
        std::string theirs(chunkSize, '\0');
        if (sys::readFully(journal, theirs.data(), record.anchor().size(), anchorEnd - anchorSize)
                != record.anchor().size()
            || theirs.compare(0, record.anchor().size(), record.anchor()) != 0)
            return false;
        for (std::uint64_t at = 0; at < present;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, present - at));
            if (record.readEntry(at, ours.data(), want) != want
                || sys::readFully(journal, theirs.data(), want, start + static_cast<off_t>(at)) != want
                || std::memcmp(ours.data(), theirs.data(), want) != 0)
                return false;
            at += want;
        }
        return true;
    }

} // namespace

std::optional<IntentRecord> IntentRecord::open(const struct stat& journal, bool create, int journalFd)
{
    const std::string name = nameFor(journal);
    // A record that an error keeps from being seen matters where the journal ends inside a
    // line: the bytes it tells of may be there, and the next entry would be glued to them.
    // Elsewhere an error in a place past the one in use (a home on a dead mount) is passed over.
    char last = '\n';
    const bool endsLine = journalFd < 0 || journal.st_size == 0
        || (sys::readFully(journalFd, &last, 1, journal.st_size - 1) == 1 && last == '\n');
    // An earlier command may have written in another place than this one would (the first
    // place could not be made or written then).
    for (const StateDirectory::Place& place : StateDirectory::openExisting(endsLine)) {
        try {
            std::optional<IntentRecord> record;
            try {
                record = openNamed(place.directory.get(), name, false);
            } catch (const JournalError& error) {
                const int cause = error.error();
                if (cause == EACCES || cause == EPERM || cause == EROFS)
                    throw;
                throw StateDirectory::unreadable(place.path, cause);
            }
            // A copy of another device's record that a command was stopped making (see copyTo)
            // is made again: taken for a torn record of a save whose append had not begun, it
            // would be dropped, and the next entry glued to the bytes the original tells of.
            if (record && record->hasContent() && (journalFd < 0 || record->isWhole()))
                return record;
            if (journalFd >= 0) {
                if (std::optional<IntentRecord> moved
                    = fromAnotherDevice(place.directory.get(), place.path, name, journal, journalFd))
                    return moved;
            }
        } catch (const JournalError& error) {
            if (!place.pastInUse || !endsLine || error.error() == EACCES)
                throw;
        }
    }
    if (!create)
        return std::nullopt;
    const FileDescriptor directory = StateDirectory::openForWriting();
    return openNamed(directory.get(), name, true);
}

namespace {

    // An emptied record that can no longer be written (its file system remounted read-only,
    // a mode the user set) tells of no unfinished save: the record goes elsewhere.
    bool isEmpty(int directory, const std::string& name)
    {
        const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const FileDescriptor file(fd);
        struct stat status { };
        return file.isOpen() && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode)
            && status.st_uid == ::geteuid() && status.st_size == 0;
    }

} // namespace

std::optional<IntentRecord> IntentRecord::openNamed(int directory, const std::string& name, bool create)
{
    FileDescriptor file;
    bool made = false;
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    try {
        file = sys::openAt(directory, name.c_str(), flags);
    } catch (const JournalError& error) {
        if (error.error() == ELOOP) // a link in the record's place: not ours
            throw JournalError::fromErrno("intent record", EACCES);
        if (!create && (error.error() == EROFS || error.error() == EACCES) && isEmpty(directory, name))
            return std::nullopt;
        if (error.error() != ENOENT)
            throw;
        if (!create)
            return std::nullopt;
        file = sys::openAt(directory, name.c_str(), flags | O_CREAT | O_EXCL, 0600);
        made = true;
    }
    const struct stat status = sys::fstat(file.get());
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        throw JournalError::fromErrno("intent record", EACCES);
    if (made)
        sys::fsync(directory);
    return IntentRecord(std::move(file));
}

std::optional<IntentRecord> IntentRecord::fromAnotherDevice(int directory, const std::string& path,
    const std::string& name, const struct stat& journal, int journalFd)
{
    // A device number is given at mount time: a stick plugged in again, a loop image attached
    // anew or a btrfs subvolume after a reboot brings the same file back under another one.
    // FAT, exFAT and many FUSE file systems give a file another inode number whenever the
    // kernel forgets it, and after every mount.
    // Only into a file that nobody else could have written: anyone who may write a file may
    // put the first bytes of one of our entries in it, and would receive the rest of the note.
    if (journal.st_uid != ::geteuid() || (journal.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    const std::string inode = name.substr(name.find('-'));
    // Every error of the scan fails the command: a record missed here is a save that goes on
    // after the bytes it tells of, glued to them.
    FileDescriptor copy(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (!copy.isOpen())
        throw StateDirectory::unreadable(path, errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(copy.get()), ::closedir);
    if (!entries)
        throw StateDirectory::unreadable(path, errno);
    (void)copy.release();
    ::rewinddir(entries.get());
    std::vector<std::string> others;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries.get());
        if (!entry) {
            if (errno != 0)
                throw StateDirectory::unreadable(path, errno);
            break;
        }
        const std::string_view other = entry->d_name;
        if (other == name || other.find('-') == std::string_view::npos)
            continue;
        // Emptied records, one per journal ever saved, are passed over without opening them.
        struct stat status { };
        try {
            if (!sys::lstatAt(directory, entry->d_name, status))
                continue;
        } catch (const JournalError& error) {
            throw StateDirectory::unreadable(path, error.error());
        }
        if (S_ISREG(status.st_mode) && status.st_size > 0)
            others.emplace_back(other);
    }
    for (const std::string& other : others) {
        std::optional<IntentRecord> record;
        try {
            record = openNamed(directory, other, false);
        } catch (const JournalError& error) {
            // One that can no longer be written to (a mode, a read-only file system) cannot
            // be taken over either.
            const int cause = error.error();
            if (cause == EACCES || cause == EPERM || cause == EROFS)
                continue;
            throw StateDirectory::unreadable(path, cause);
        }
        // Only a record whose entry is partly in this very journal is taken over: a record of
        // another file that happens to share the inode number, or whose entry never reached
        // its journal, stays where it is for its own file. Under another inode number the
        // journal must also end inside the entry, with enough of it there to tell.
        const bool sameInode = other.ends_with(inode);
        if (!record)
            continue;
        // A journal rewritten under another inode that ends a line may end with another save's
        // whole entry of a note that begins the same, made after the part was removed: that is
        // never completed into this one. Looked at first: records left for files that are gone
        // (a stick never plugged in again) are passed over without reading them whole.
        char last = '\0';
        if (!sameInode && sys::readFully(journalFd, &last, 1, journal.st_size - 1) == 1 && last == '\n')
            continue;
        // A failed save's bytes left pending, or a killed save's part, may have moved with
        // their anchor, when the user removed old lines before them by an editor that writes a
        // new file.
        const bool anchored = record->anchorIsIn(journalFd, journal);
        char mode = '\0';
        // Only with the whole anchor: the bytes before the first entry of a new journal are
        // too few to tell it from a file that someone made to hold that entry's first words.
        if ((!anchored
                && (sys::readFully(record->fd_.get(), &mode, 1, stateStart) != 1
                    || (mode != rollBack && mode != rollForward)))
            || !record->load(journal, !sameInode) || record->anchor().size() != anchorSize)
            continue;
        if (!anchored) {
            std::optional<off_t> moved;
            if (!record->wantsRemoval())
                moved = record->cutShortMoved(journalFd, journal);
            else if (const std::optional<Place> place = record->pendingMoved(journalFd, journal, true))
                moved = place->start;
            if (!moved)
                continue;
            record->entryWentTo(*moved);
        } else if (!holdsPartOf(*record, journalFd, journal)) {
            continue;
        }
        // The journal must also end inside the entry: one that holds it whole has nothing to
        // complete, and a record left for its own file would be copied again by every command.
        // Under another inode number, with enough of it there to tell.
        const auto end = static_cast<std::uint64_t>(record->entryStart()) + record->entrySize();
        const auto known
            = record->anchor().size() + static_cast<std::uint64_t>(journal.st_size - record->entryStart());
        if (static_cast<std::uint64_t>(journal.st_size) >= end || (!sameInode && known < anchorSize / 2))
            continue;
        // Copied, not moved: the same bytes may also be another file's (a snapshot of the file
        // system, a copy of the stick), whose own record this stays.
        std::optional<IntentRecord> copy = openNamed(directory, name, true);
        if (!copy || !copy->tryLock())
            return std::nullopt;
        if (!copy->hasContent() || !copy->isWhole())
            record->copyTo(*copy, journal);
        if (!copy->load(journal))
            return std::nullopt;
        return copy;
    }
    return std::nullopt;
}

std::optional<IntentRecord::Place> IntentRecord::pendingMoved(
    int journalFd, const struct stat& journal, bool afterAnchorOnly) const
{
    // Exactly as many bytes as stayed, the journal's last ones now.
    const std::int64_t known = static_cast<std::int64_t>(state_.size) - entryStart();
    if (!remove_ || known <= 0 || static_cast<std::uint64_t>(known) >= entrySize_ || journal.st_size < known)
        return std::nullopt;
    const off_t start = journal.st_size - static_cast<off_t>(known);
    const entry_pieces::EntryReader entry = [this](std::uint64_t offset, char* buffer, std::size_t size) {
        return readEntry(offset, buffer, size);
    };
    if (!entry_pieces::fileHolds(journalFd, start, static_cast<std::uint64_t>(known), entry))
        return std::nullopt;
    // Right after the anchor; or, whatever the user changed before them, on a line of their
    // own and leaving it unfinished: a line that begins like the entry and that nobody ended,
    // which no whole entry of another note leaves, with more than the stamp (a program
    // appending without locking may be writing a line that begins with a date).
    std::string anchor(anchor_.size(), '\0');
    if (anchor_.size() == anchorSize && start >= static_cast<off_t>(anchorSize)
        && sys::readFully(journalFd, anchor.data(), anchorSize, start - static_cast<off_t>(anchorSize))
            == anchorSize
        && anchor == anchor_)
        return Place { start, false };
    char previous = '\n';
    char last = '\n';
    if (!afterAnchorOnly && static_cast<std::uint64_t>(known) >= leastMoved()
        && (start == 0 || (sys::readFully(journalFd, &previous, 1, start - 1) == 1 && previous == '\n'))
        && sys::readFully(journalFd, &last, 1, journal.st_size - 1) == 1 && last != '\n')
        return Place { start, true };
    return std::nullopt;
}

std::uint64_t IntentRecord::leastMoved() const
{
    // The stamp ends with the entry's first two spaces.
    char head[anchorSize];
    const std::string_view first(head, readEntry(0, head, sizeof head));
    const std::size_t stampEnd = first.find("  ");
    return stampEnd == std::string_view::npos ? anchorSize / 2 : stampEnd + 3;
}

std::optional<off_t> IntentRecord::cutShortMoved(int journalFd, const struct stat& journal) const
{
    // A write that reached the entry's end left a part shorter than the entry only where the
    // user removed its last lines: that leaves the part ending with a line break or, in an
    // editor that ends a file without one, right before one of the entry's. A kill that
    // stops the write right there is taken for that.
    const off_t size = journal.st_size;
    if (remove_ || written_ || anchor_.size() != anchorSize || size <= static_cast<off_t>(anchorSize))
        return std::nullopt;
    char last = '\n';
    if (sys::readFully(journalFd, &last, 1, size - 1) != 1 || last == '\n')
        return std::nullopt;
    const entry_pieces::EntryReader entry = [this](std::uint64_t offset, char* buffer, std::size_t count) {
        return readEntry(offset, buffer, count);
    };
    std::string before(anchorSize, '\0');
    const auto afterAnchor = [&](std::uint64_t count) {
        const off_t start = size - static_cast<off_t>(count);
        char next = '\n';
        return count < entrySize_ && readEntry(count, &next, 1) == 1 && next != '\r' && next != '\n'
            && start >= static_cast<off_t>(anchorSize)
            && sys::readFully(journalFd, before.data(), anchorSize, start - static_cast<off_t>(anchorSize))
            == anchorSize
            && before == anchor_;
    };
    const off_t from = std::max<off_t>(anchorSize, size - static_cast<off_t>(entrySize_) + 1);
    return entry_pieces::partAtEnd(journalFd, from, leastMoved(), entry, afterAnchor);
}

bool IntentRecord::anchorIsIn(int journalFd, const struct stat& journal) const
{
    // A look at a few bytes before the whole record is read and summed: records left for
    // other files are looked at by every command.
    char header[headerSize];
    if (sys::readFully(fd_.get(), header, headerSize, 0) != headerSize
        || std::string_view(header, magic.size()) != magic)
        return false;
    const std::uint64_t lengthBefore = getNumber(header + 64);
    const std::uint64_t anchorLength = getNumber(header + 72);
    if (anchorLength > anchorSize || lengthBefore < anchorLength
        || static_cast<std::uint64_t>(journal.st_size) <= lengthBefore)
        return false;
    char ours[anchorSize];
    char theirs[anchorSize];
    return sys::readFully(fd_.get(), ours, anchorLength, headerSize) == anchorLength
        && sys::readFully(journalFd, theirs, anchorLength, static_cast<off_t>(lengthBefore - anchorLength))
        == anchorLength
        && std::memcmp(ours, theirs, anchorLength) == 0;
}

void IntentRecord::copyTo(IntentRecord& copy, const struct stat& journal) const
{
    // The body's checksum covers the device and inode, so it is summed anew as the record is
    // copied a piece at a time. The magic goes last, once the rest is on the disk: a copy
    // stopped before that is one to make again (see open).
    const auto size = static_cast<std::uint64_t>(sys::fstat(fd_.get()).st_size);
    std::string buffer(chunkSize, '\0');
    if (sys::readFully(fd_.get(), buffer.data(), headerSize, 0) != headerSize)
        throw JournalError::fromErrno("intent record", EIO);
    std::fill_n(buffer.data(), magic.size(), '\0');
    putNumber(buffer.data() + 48, static_cast<std::uint64_t>(journal.st_dev));
    putNumber(buffer.data() + 56, static_cast<std::uint64_t>(journal.st_ino));
    std::uint32_t crc = checksum({ buffer.data() + bodyStart, headerSize - bodyStart });
    sys::writeAllAt(copy.fd_.get(), buffer.data(), headerSize, 0);
    const std::uint64_t end = size - 4;
    for (std::uint64_t at = headerSize; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - at));
        if (sys::readFully(fd_.get(), buffer.data(), want, static_cast<off_t>(at)) != want)
            throw JournalError::fromErrno("intent record", EIO);
        crc = checksum({ buffer.data(), want }, crc);
        sys::writeAllAt(copy.fd_.get(), buffer.data(), want, static_cast<off_t>(at));
        at += want;
    }
    char trailer[4];
    for (int i = 0; i < 4; ++i)
        trailer[i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    sys::writeAllAt(copy.fd_.get(), trailer, sizeof trailer, static_cast<off_t>(end));
    sys::ftruncate(copy.fd_.get(), static_cast<off_t>(size));
    sys::fsync(copy.fd_.get());
    sys::writeAllAt(copy.fd_.get(), magic.data(), magic.size(), 0);
    sys::fsync(copy.fd_.get());
}

bool IntentRecord::isWhole() const
{
    char start[magic.size()];
    return sys::readFully(fd_.get(), start, magic.size(), 0) == magic.size()
        && std::string_view(start, magic.size()) == magic;
}

bool IntentRecord::hasContent() const { return sys::fstat(fd_.get()).st_size > 0; }

bool IntentRecord::tryLock() { return sys::tryFlockExclusive(fd_.get()); }

namespace {

    // Records written before the entry's place could move hold 0 where it is, outside the sum.
    std::uint32_t stateChecksumOf(const char* header) noexcept
    {
        std::uint32_t crc = IntentRecord::checksum({ header + stateStart, stateEnd - stateStart });
        if (getNumber32(header + displacementAt) != 0)
            crc = IntentRecord::checksum({ header + displacementAt, 4 }, crc);
        return crc;
    }

} // namespace

bool IntentRecord::load(const struct stat& journal, bool anyInode)
{
    const auto size = static_cast<std::uint64_t>(sys::fstat(fd_.get()).st_size);
    char header[headerSize];
    if (size < headerSize + 4 || sys::readFully(fd_.get(), header, headerSize, 0) != headerSize
        || std::string_view(header, magic.size()) != magic)
        return false;
    if (stateChecksumOf(header) != getNumber32(header + stateEnd))
        return false;
    const std::uint64_t anchorLength = getNumber(header + 72);
    const std::uint64_t entryLength = getNumber(header + 80);
    if (anchorLength > anchorSize || entryLength > size
        || headerSize + anchorLength + entryLength + 4 != size)
        return false;
    // The device is not compared: it may change between mounts (see fromAnotherDevice), and
    // the anchor and the entry tell this file from another one with the same inode number.
    if (!anyInode && getNumber(header + 56) != static_cast<std::uint64_t>(journal.st_ino))
        return false;

    // The body's checksum, read a piece at a time.
    std::string buffer(chunkSize, '\0');
    const std::uint64_t end = size - 4;
    std::uint32_t crc = 0;
    for (std::uint64_t at = bodyStart; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - at));
        const std::size_t got = sys::readFully(fd_.get(), buffer.data(), want, static_cast<off_t>(at));
        if (got != want)
            return false;
        crc = checksum({ buffer.data(), got }, crc);
        at += got;
    }
    char trailer[8] = {};
    if (sys::readFully(fd_.get(), trailer, 4, static_cast<off_t>(end)) != 4 || crc != getNumber(trailer))
        return false;

    remove_ = header[stateStart] == rollBack;
    written_ = header[stateStart] == writtenToTheEnd;
    onItsLine_ = header[stateStart] == rollForwardOnItsLine;
    writeStart_ = static_cast<std::int64_t>(getNumber(header + stateStart) >> 8);
    state_ = { getNumber(header + 16), static_cast<std::int64_t>(getNumber(header + 24)),
        static_cast<std::int64_t>(getNumber(header + 32)) };
    lengthBefore_ = static_cast<off_t>(getNumber(header + 64));
    displacement_ = static_cast<std::int32_t>(getNumber32(header + displacementAt));
    entrySize_ = entryLength;
    entryOffset_ = static_cast<off_t>(headerSize + anchorLength);
    anchor_.resize(anchorLength);
    if (sys::readFully(fd_.get(), anchor_.data(), anchorLength, static_cast<off_t>(headerSize))
        != anchorLength)
        return false;
    return true;
}

namespace {

    // Bytes 8 up to 48: the mode, the time our write began, the journal's state, where the
    // entry went, and their checksum.
    void putState(char* header, char mode, const IntentRecord::State& state, std::int64_t writeStart,
        std::uint32_t displacement)
    {
        putNumber(header + stateStart, static_cast<std::uint64_t>(writeStart) << 8);
        header[stateStart] = mode;
        putNumber(header + 16, state.size);
        putNumber(header + 24, static_cast<std::uint64_t>(state.changeSeconds));
        putNumber(header + 32, static_cast<std::uint64_t>(state.changeNanoseconds));
        putNumber32(header + displacementAt, displacement);
        putNumber32(header + stateEnd, stateChecksumOf(header));
    }

} // namespace

void IntentRecord::write(
    const struct stat& journal, std::string_view anchor, std::span<const std::string_view> entry)
{
    std::uint64_t entryLength = 0;
    for (const std::string_view piece : entry)
        entryLength += piece.size();
    char header[headerSize] = {};
    std::memcpy(header, magic.data(), magic.size());
    putState(header, rollForward, State::of(journal), 0, 0);
    putNumber(header + 48, static_cast<std::uint64_t>(journal.st_dev));
    putNumber(header + 56, static_cast<std::uint64_t>(journal.st_ino));
    putNumber(header + 64, static_cast<std::uint64_t>(journal.st_size));
    putNumber(header + 72, anchor.size());
    putNumber(header + 80, entryLength);
    state_ = State::of(journal);
    lengthBefore_ = journal.st_size;
    displacement_ = 0;
    writeStart_ = 0;
    written_ = false;
    remove_ = false;
    onItsLine_ = false;
    anchor_ = anchor;
    entrySize_ = entryLength;
    entryOffset_ = static_cast<off_t>(headerSize + anchor.size());
    std::uint32_t crc = checksum({ header + bodyStart, headerSize - bodyStart });
    crc = checksum(anchor, crc);
    for (const std::string_view piece : entry)
        crc = checksum(piece, crc);
    char trailer[4];
    for (int i = 0; i < 4; ++i)
        trailer[i] = static_cast<char>((crc >> (8 * i)) & 0xff);

    std::vector<iovec> pieces;
    pieces.reserve(entry.size() + 3);
    const auto add = [&pieces](const char* data, std::size_t size) {
        if (size > 0)
            pieces.push_back({ const_cast<char*>(data), size });
    };
    add(header, headerSize);
    add(anchor.data(), anchor.size());
    for (const std::string_view piece : entry)
        add(piece.data(), piece.size());
    add(trailer, sizeof trailer);

    if (::lseek(fd_.get(), 0, SEEK_SET) != 0)
        throw JournalError::fromErrno("lseek", errno);
    std::size_t written = 0;
    sys::writeAll(fd_.get(), pieces, written);
    sys::ftruncate(fd_.get(), static_cast<off_t>(written));
    sys::fsync(fd_.get());
}

void IntentRecord::entryWentTo(off_t start, bool onItsLine) noexcept
{
    const off_t displacement = start - lengthBefore_;
    if (displacement >= INT32_MIN && displacement <= INT32_MAX) {
        displacement_ = static_cast<std::int32_t>(displacement);
        onItsLine_ = onItsLine;
    }
}

void IntentRecord::markFailed(const struct stat& journalNow) noexcept
{
    char header[bodyStart] = {};
    putState(header, rollBack, State::of(journalNow), 0, static_cast<std::uint32_t>(displacement_));
    if (::pwrite(fd_.get(), header + stateStart, sizeof header - stateStart, stateStart)
        == static_cast<ssize_t>(sizeof header - stateStart))
        ::fsync(fd_.get());
}

namespace {

    std::int64_t microsecondsNow() noexcept
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }

} // namespace

void IntentRecord::markWriteStart(bool durably) noexcept
{
    char header[bodyStart] = {};
    writeStart_ = microsecondsNow();
    written_ = false;
    putState(header, onItsLine_ ? rollForwardOnItsLine : rollForward, state_, writeStart_,
        static_cast<std::uint32_t>(displacement_));
    if (::pwrite(fd_.get(), header + stateStart, sizeof header - stateStart, stateStart)
            == static_cast<ssize_t>(sizeof header - stateStart)
        && durably)
        ::fsync(fd_.get());
}

void IntentRecord::markWritten() noexcept
{
    char header[bodyStart] = {};
    writeStart_ = microsecondsNow();
    written_ = true;
    putState(header, writtenToTheEnd, state_, writeStart_, static_cast<std::uint32_t>(displacement_));
    (void)::pwrite(fd_.get(), header + stateStart, sizeof header - stateStart, stateStart);
}

void IntentRecord::markToComplete()
{
    char header[bodyStart] = {};
    writeStart_ = microsecondsNow();
    written_ = false;
    putState(header, onItsLine_ ? rollForwardOnItsLine : rollForward, state_, writeStart_,
        static_cast<std::uint32_t>(displacement_));
    if (::pwrite(fd_.get(), header + stateStart, sizeof header - stateStart, stateStart)
        != static_cast<ssize_t>(sizeof header - stateStart))
        throw JournalError::diskFull("pwrite", errno);
    sys::fsync(fd_.get());
    remove_ = false;
}

bool IntentRecord::journalChangedSince(const struct stat& journal) const
{
    using namespace std::chrono;
    const auto timeOf
        = [](const struct timespec& time) { return seconds(time.tv_sec) + nanoseconds(time.tv_nsec); };
    // The time noted right after our write reached the entry's end, against the kernel's
    // coarse clock that stamps the journal and a moment of the system's: 2 s. When only its
    // start was noted, the write may have run on for as long as the slowest medium takes for
    // the entry (FUSE and NFS stamp the file at each piece, not once as it begins): 1 MB/s.
    // A kill between the write's end and that note leaves the same, so a line the user removes
    // later than that is not brought back.
    if (writeStart_ != 0) {
        const auto allowance = seconds(2) + (written_ ? microseconds(0) : microseconds(entrySize_));
        return timeOf(journal.st_mtim) > microseconds(writeStart_) + allowance;
    }
    // Not noted (that small write is not synced, and a power cut may have lost it): the
    // record's own change time, before its sync. Between the two lies that sync: the entry's
    // size at 16 MB/s (a slow USB stick), and the 2 s.
    const struct stat record = sys::fstat(fd_.get());
    const auto allowance = seconds(2) + microseconds(entrySize_ / 16);
    return timeOf(journal.st_mtim) > timeOf(record.st_ctim) + allowance;
}

bool IntentRecord::cutInsideALine(std::uint64_t present) const
{
    // Only where the write's start was noted: a record that a power cut brought back without
    // its notes may be a finished save's, its entry cut by the user since. And only with the
    // stamp and a byte of the note, which no other program's line begins with.
    char around[2];
    return !remove_ && !written_ && writeStart_ != 0 && present >= leastMoved() && present < entrySize_
        && readEntry(present - 1, around, 2) == 2 && around[0] != '\n' && around[1] != '\r'
        && around[1] != '\n';
}

bool IntentRecord::clear() noexcept { return ::ftruncate(fd_.get(), 0) == 0; }

void IntentRecord::clearDurably() noexcept
{
    if (::ftruncate(fd_.get(), 0) == 0)
        (void)::fdatasync(fd_.get());
}

std::size_t IntentRecord::readEntry(std::uint64_t offset, char* buffer, std::size_t size) const
{
    if (offset >= entrySize_)
        return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, entrySize_ - offset));
    if (sys::readFully(fd_.get(), buffer, size, entryOffset_ + static_cast<off_t>(offset)) != size)
        throw JournalError::fromErrno("intent record", EIO);
    return size;
}

namespace {

    // A read-only mapping of a file's bytes from `from` to `end`, for the guard's lifetime.
    class Mapping {
    public:
        Mapping(int fd, std::size_t from, std::size_t end)
        {
            const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            const std::size_t start = from / page * page;
            size_ = end - start;
            skip_ = from - start;
            data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
            if (data_ == MAP_FAILED)
                throw JournalError::fromErrno("mmap", errno);
        }
        ~Mapping() { ::munmap(data_, size_); }
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;

        const char* data() const noexcept { return static_cast<const char*>(data_) + skip_; }

    private:
        void* data_;
        std::size_t size_;
        std::size_t skip_;
    };

} // namespace

void IntentRecord::appendEntryAtOnce(int fd, std::uint64_t offset) const
{
    if (offset >= entrySize_)
        return;
    const auto end = static_cast<std::size_t>(static_cast<std::uint64_t>(entryOffset_) + entrySize_);
    const std::size_t from = static_cast<std::size_t>(entryOffset_) + static_cast<std::size_t>(offset);
    // Only what is still to go takes address space.
    const Mapping rest(fd_.get(), from, end);
    sys::writeAll(fd, rest.data(), end - from);
}

} // namespace journal
