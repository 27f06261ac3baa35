#pragma once

#include <sys/stat.h>

namespace journal {

// Who holds a flock on a file, as /proc/locks tells it.
class LockHolders {
public:
    // True when the file has holders of a flock and every one is a live process of another
    // user: a lock that none of the user's own programs takes part in. False when any holder
    // is the user's own, or cannot be told (a process gone or hidden, a lock not listed).
    static bool areAllOtherUsers(const struct stat& file);
};

} // namespace journal
