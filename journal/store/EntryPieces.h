#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace journal {

// An entry as the pieces a save writes with one writev (stamp, note, line break).
namespace entry_pieces {

    std::uint64_t sizeOf(std::span<const std::string_view> entry) noexcept;
    // CRC-32C of the pieces in order, as the intent record sums them.
    std::uint32_t checksumOf(std::span<const std::string_view> entry) noexcept;
    // Whether the file holds the entry's first `count` bytes at `at`. Reads a piece at a time.
    bool fileHolds(int fd, off_t at, std::span<const std::string_view> entry, std::uint64_t count);

    // Reads the entry's bytes from `offset` into `buffer`, `size` at most; how many came.
    using EntryReader = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t size)>;
    // Whether the file holds the entry's first `count` bytes at `at`, as `entry` reads them.
    bool fileHolds(int fd, off_t at, std::uint64_t count, const EntryReader& entry);
    // The first place from `from` on, at the file's start or right after a line break, from
    // which the file's last bytes, `least` or more of them and as many as `accept` takes, are
    // the entry's first ones; or nothing. Reads the file a chunk at a time, and a candidate
    // whole only when its first and last bytes match.
    std::optional<off_t> partAtEnd(int fd, off_t from, std::uint64_t least, const EntryReader& entry,
        const std::function<bool(std::uint64_t count)>& accept);

} // namespace entry_pieces

} // namespace journal
