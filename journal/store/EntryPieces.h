#pragma once

#include <sys/types.h>

#include <cstdint>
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

} // namespace entry_pieces

} // namespace journal
