#pragma once

#include "journal/base/FileDescriptor.h"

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

    // Opens it, making it when `create`; without `create`, a directory not made yet gives a
    // descriptor that is not open. Throws "Access denied" for one that is not the user's own,
    // and noDirectoryMessage when `create` finds no place for it.
    static FileDescriptor open(bool create);
};

} // namespace journal
