#pragma once

#include "journal/base/FileDescriptor.h"
#include "journal/read/ByteSource.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace journal {

// The journal file's bytes read on demand with pread, up to the length it had when it was
// opened, or later up to a longer one when it grew: Quillomat only appends, so those bytes
// stay as they were while other windows write. Nothing is mapped, so a file that another program truncates
// can never raise SIGBUS; it only gives fewer bytes.
//
// A read that fails (EIO from a failing disk, a vanished network share) ends what can be
// read instead of throwing: readAt() is called while painting, where the view can only
// show less, and the failure is kept in error() for the view to tell the user.
class FileBytes final : public ByteSource {
public:
    FileBytes(FileDescriptor fd, std::uint64_t length) noexcept;

    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const override;

    std::uint64_t length() const noexcept { return length_.load(std::memory_order_acquire); }
    // Another program appended to the file: reads may go on up to the new length. It only
    // grows; a file that shrank is read again from the start instead.
    void extendTo(std::uint64_t length) noexcept;
    // The size of the open file now, from fstat; 0 when it cannot be known.
    std::uint64_t fileSize() const noexcept;
    // Whether the path names the open file still (not replaced, not removed).
    bool isFileAt(const std::string& path) const noexcept;
    // Where the last line break that ends before end ends, at or after from: only whole lines
    // of an appended part are shown. A CR at the very end may still become CR LF and does not
    // count. from when there is none.
    std::uint64_t lastLineEnd(std::uint64_t from, std::uint64_t end) const;
    // The errno of the first read that failed, or 0.
    int error() const noexcept { return error_.load(std::memory_order_relaxed); }

private:
    FileDescriptor fd_;
    std::atomic<std::uint64_t> length_;
    mutable std::atomic<int> error_ { 0 };
};

} // namespace journal
