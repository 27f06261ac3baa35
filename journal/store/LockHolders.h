#pragma once

#include <sys/stat.h>

namespace journal {

// Whether any of the user's own processes holds a flock on a file, as the descriptors of
// their processes tell it (/proc/<pid>/fdinfo lists the locks of each open file).
class LockHolders {
public:
    // True when a process of the user's own holds a flock on the file (matched by inode: a
    // file system may report another device number than the one its locks are listed under).
    // A holder the user cannot see (another user's process, a process gone whose descriptor
    // lives on in a child of another user, a /proc that hides others) is not the user's own.
    static bool anyOfOurs(const struct stat& file);
};

} // namespace journal
