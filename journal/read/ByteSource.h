#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace journal {

// The journal's bytes by offset, read on demand: a small text held in memory, or the file
// itself read again where needed, so that nothing has to hold a journal of any size at once.
// readAt() may be called from any thread.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;

    // Copies up to size bytes from offset into buffer and returns how many there were: fewer
    // than asked for only at the end of the bytes (or of what can still be read of a file
    // that shrank).
    virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const = 0;
};

// Bytes held in memory: tests, and texts too small to be worth reading again.
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::string bytes)
        : bytes_(std::move(bytes))
    {
    }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const override
    {
        if (offset >= bytes_.size())
            return 0;
        return bytes_.copy(buffer, size, static_cast<std::size_t>(offset));
    }
    const std::string& bytes() const noexcept { return bytes_; }

private:
    std::string bytes_;
};

} // namespace journal
