#pragma once

#include "journal/FileBytes.h"
#include "journal/FileDescriptor.h"

#include <memory>

#include <string>
#include <string_view>

namespace journal {

inline constexpr const char* journalName = "MyNotes.txt";

// "MyNotes.txt" in the working directory, held by one command from its open to its end.
// While held, the file is locked against every other process that locks it (a second
// Quillomat, flock(1)); the lock and the descriptor go when the object does.
class JournalFile {
public:
    // Opens the journal to append to it, creating it empty when it is missing. A file that
    // appears between the existence test and the create is opened, never emptied.
    static JournalFile openForAppend();
    // Opens the journal to read it; a missing journal is created empty and wasCreated() says
    // there is nothing to read.
    static JournalFile openForReading();

    bool wasCreated() const noexcept { return created_; }

    // Appends one whole entry and waits until it is on the disk. On any failure the journal
    // is cut back to its length before the call and "Disk Full" is raised: an entry is
    // either all there and durable, or not there at all.
    void appendEntry(std::string_view entry);

    // The journal's bytes up to its end or to the first Ctrl-Z (0x1A), which ends the text.
    std::string readWhole();

    // The journal's bytes as they are now, to be read on demand after the command ends. The
    // lock goes: Quillomat only appends, so the bytes up to this length stay as they are
    // while other windows save.
    std::unique_ptr<FileBytes> releaseForReading() &&;

private:
    JournalFile(FileDescriptor fd, bool created)
        : fd_(std::move(fd))
        , created_(created)
    {
    }
    static JournalFile open(int accessFlags);

    FileDescriptor fd_;
    bool created_;
};

} // namespace journal
