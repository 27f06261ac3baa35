#pragma once

#include "journal/base/FileDescriptor.h"

#include <sys/stat.h>

#include <string>

namespace journal {

// Where the journal really is: the directory that holds the file and its name there, found
// from "MyNotes.txt" in the working directory by walking every path one name at a time and
// following each symlink on the way (at the end of a path or in its middle) only under the
// rule the kernel applies with fs.protected_symlinks, whatever the system's setting: a link is
// followed only when it belongs to us or to the owner of the directory it is in. So a link of
// our own to a journal elsewhere works, and one planted by another user is "Access denied".
class JournalLocation {
public:
    static JournalLocation find(const char* name);

    int directory() const noexcept { return directory_.get(); }
    const std::string& name() const noexcept { return name_; }
    bool exists() const noexcept { return exists_; }

    // The rule of fs.protected_regular: in a sticky directory that others may write to, a
    // file that belongs neither to us nor to the directory's owner is someone else's plant.
    // Throws "Access denied" for such a file.
    void checkOwnerOf(const struct stat& file) const;
    // Makes a name just created in the directory durable.
    void syncDirectory() const;

private:
    JournalLocation(FileDescriptor directory, std::string name, bool exists)
        : directory_(std::move(directory))
        , name_(std::move(name))
        , exists_(exists)
    {
    }

    FileDescriptor directory_;
    std::string name_;
    bool exists_;
};

} // namespace journal
