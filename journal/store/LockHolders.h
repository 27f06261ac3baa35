#pragma once

#include <sys/stat.h>

namespace journal {

// Whether any of the user's own processes holds a lock on a file, as the descriptors of
// their processes tell it (/proc/<pid>/fd names each open file, /proc/<pid>/fdinfo lists the
// locks held through it), or else /proc/locks and the taker's status and mappings.
class LockHolders {
public:
    // True when a process of the user's own holds a flock (or a POSIX lock, as NFS makes of a
    // flock) on the file open as `fd`: through a descriptor of that very file, the same inode
    // on a mount of the same file system, as fdinfo and mountinfo tell without asking the file
    // system itself (btrfs and overlayfs list locks under another device number than stat
    // gives); or taken by a process running as the user that maps the file or cannot be looked
    // into (it is not dumpable). A holder the user cannot see (another user's process, a
    // process gone whose descriptor lives on in a child of another user, a /proc that hides
    // others) is not the user's own.
    static bool anyOfOurs(int fd);
};

} // namespace journal
