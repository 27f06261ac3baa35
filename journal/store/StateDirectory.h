#pragma once

#include "journal/base/FileDescriptor.h"
#include "journal/base/JournalError.h"

#include <string>
#include <vector>

namespace journal {

// The user's own directory for Quillomat's records: "quillomat" in $XDG_STATE_HOME, else in
// ~/.local/state (HOME, else the home the password database names), else in
// $XDG_RUNTIME_DIR. A base is passed over when it is missing and cannot be made, or when
// others may write to it (a shared, sticky directory, where another user could take our
// name first). Missing directories are made 0700. Every directory below the base must belong
// to the user, the last one must let nobody else in, and none is reached through a link, so
// no other user can plant, read or remove a record there.
class StateDirectory {
public:
    // Why a save cannot be made safe when none of the places above will do.
    static constexpr const char* noDirectoryMessage
        = "No private folder for the save record: set HOME or XDG_STATE_HOME to a folder of your own";

    struct Place {
        FileDescriptor directory;
        std::string path;
        // After the place records go to now: one holds records only from a time that place
        // could not be used.
        bool pastInUse = false;
    };
    // Every place above where the directory is now, in order: where the records of the
    // user's earlier commands are looked for, whichever place each was written in; also our
    // own private directory below a base that others may write to now (it may not have been
    // shared when a record went there), which takes no new record and is not the place in
    // use. An error in a place is thrown (see unreadable): passed over, it would hide a
    // record that is there. With `passOverPastInUse`, an error in a place past the one in use
    // is passed over, so that a dead mount there does not stop every save where no record
    // could matter.
    static std::vector<Place> openExisting(bool passOverPastInUse);
    // The error for a place whose records cannot be looked through.
    static JournalError unreadable(const std::string& path, int error);
    // The first place above that can take a new record, made when missing. Throws "Access
    // denied" for a directory that is not the user's own, and noDirectoryMessage when there
    // is no place at all.
    static FileDescriptor openForWriting();
};

} // namespace journal
