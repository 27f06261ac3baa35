#pragma once

#include "journal/base/FileDescriptor.h"

namespace journal {

// The user's own directory for Quillomat's records: "quillomat" in $XDG_STATE_HOME, or in
// ~/.local/state when that is unset or not absolute. Missing directories are made 0700. The
// last one must belong to the user and let nobody else in, and is never reached through a
// link, so no other user can plant, read or remove a record there.
class StateDirectory {
public:
    // Opens it, making it when `create`; without `create`, a missing directory gives a
    // descriptor that is not open. Throws "Access denied" for one that is not the user's own.
    static FileDescriptor open(bool create);
};

} // namespace journal
