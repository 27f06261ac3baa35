#include "journal/store/IntentRecord.h"

#include "journal/base/FileDescriptor.h"
#include "journal/base/JournalError.h"
#include "journal/base/SystemCalls.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace journal {

namespace {

    // Layout, all numbers little-endian:
    //   0  "QMINTENT"
    //   8  'F' (complete the entry) or 'B' (remove it), then 7 zero bytes
    //  16  length of the journal before the entry (8 bytes)
    //  24  length of the anchor (8 bytes)
    //  32  length of the entry (8 bytes)
    //  40  anchor, then entry
    //  end CRC-32C of bytes 16 up to here (4 bytes)
    // The mode byte is outside the checksum so that it can be changed in place.
    constexpr std::string_view magic = "QMINTENT";
    constexpr off_t modeOffset = 8;
    constexpr std::size_t headerSize = 40;
    constexpr char rollForward = 'F';
    constexpr char rollBack = 'B';

    void putNumber(char* at, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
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

std::string IntentRecord::nameFor(const std::string& journalName) { return '.' + journalName + ".intent"; }

void IntentRecord::write(int directory, const std::string& name, off_t lengthBefore, std::string_view anchor,
    std::span<const std::string_view> entry)
{
    std::uint64_t entryLength = 0;
    for (const std::string_view piece : entry)
        entryLength += piece.size();
    char header[headerSize] = {};
    std::memcpy(header, magic.data(), magic.size());
    header[modeOffset] = rollForward;
    putNumber(header + 16, static_cast<std::uint64_t>(lengthBefore));
    putNumber(header + 24, anchor.size());
    putNumber(header + 32, entryLength);
    std::uint32_t crc = checksum({ header + 16, headerSize - 16 });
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

    FileDescriptor record
        = sys::openAt(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::size_t next = 0;
    while (next < pieces.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
        std::size_t written = sys::writev(record.get(), pieces.data() + next, count);
        if (written == 0)
            throw JournalError::diskFull("writev", ENOSPC);
        while (next < pieces.size() && written >= pieces[next].iov_len)
            written -= pieces[next++].iov_len;
        if (written > 0) {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + written;
            pieces[next].iov_len -= written;
        }
    }
    sys::fsync(record.get());
    sys::fsync(directory);
}

void IntentRecord::markForRollback(int directory, const std::string& name) noexcept
{
    const FileDescriptor record(::openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (record.isOpen() && ::pwrite(record.get(), &rollBack, 1, modeOffset) == 1)
        ::fsync(record.get());
}

void IntentRecord::remove(int directory, const std::string& name, bool sync)
{
    sys::unlinkAt(directory, name.c_str());
    if (sync)
        sys::fsync(directory);
}

std::optional<IntentRecord> IntentRecord::read(int directory, const std::string& name)
{
    FileDescriptor file;
    try {
        file = sys::openAt(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } catch (const JournalError& error) {
        if (error.error() == ENOENT)
            return std::nullopt;
        if (error.error() == ELOOP) // a symlink in the record's place: not ours
            throw JournalError::fromErrno("intent record", EACCES);
        throw;
    }
    const struct stat status = sys::fstat(file.get());
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        throw JournalError::fromErrno("intent record", EACCES);

    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        const std::size_t got = sys::read(file.get(), bytes.data() + used, bytes.size() - used);
        if (got == 0)
            break;
        used += got;
    }
    bytes.resize(used);

    IntentRecord record;
    if (bytes.size() < headerSize + 4 || std::string_view(bytes).substr(0, magic.size()) != magic)
        return record;
    const std::uint64_t anchorLength = getNumber(bytes.data() + 24);
    const std::uint64_t entryLength = getNumber(bytes.data() + 32);
    if (anchorLength > anchorSize || entryLength > bytes.size()
        || headerSize + anchorLength + entryLength + 4 != bytes.size())
        return record;
    const std::size_t end = bytes.size() - 4;
    std::uint32_t stored = 0;
    for (int i = 3; i >= 0; --i)
        stored = (stored << 8) | static_cast<unsigned char>(bytes[end + static_cast<std::size_t>(i)]);
    if (checksum(std::string_view(bytes).substr(16, end - 16)) != stored)
        return record;
    record.whole_ = true;
    record.rollback_ = bytes[modeOffset] == rollBack;
    record.lengthBefore_ = static_cast<off_t>(getNumber(bytes.data() + 16));
    record.anchor_ = bytes.substr(headerSize, anchorLength);
    record.entry_ = bytes.substr(headerSize + anchorLength, entryLength);
    return record;
}

} // namespace journal
