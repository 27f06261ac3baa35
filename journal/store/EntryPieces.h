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

    // The first place from `from` on, at the file's start or right after a line break, from
    // which the file's last bytes, `least` or more of them, are the first bytes of an entry
    // that begins with `head` (as much of it as those bytes reach), as `holds(place, count)`
    // finally tells; or nothing. Reads a chunk at a time.
    std::optional<off_t> partAtEnd(int fd, off_t from, std::uint64_t least, std::string_view head,
        const std::function<bool(off_t place, std::uint64_t count)>& holds);

} // namespace entry_pieces

} // namespace journal
