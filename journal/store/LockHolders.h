#pragma once

#include <sys/stat.h>

namespace journal {

// Whether any of the user's own processes holds a lock on a file, as the descriptors of
// their processes tell it (/proc/<pid>/fd names each open file, /proc/<pid>/fdinfo lists the
// locks held through it).
class LockHolders {
public:
    // True when a process of the user's own holds a flock (or a POSIX lock, as NFS makes of a
    // flock) on the file open as `fd` through a descriptor of that very file: the same inode
    // on a mount of the same file system, as fdinfo and mountinfo tell without asking the file
    // system itself (btrfs and overlayfs list locks under another device number than stat
    // gives). Only a descriptor tells: /proc/locks names a lock's taker by a pid that comes
    // round to other processes once the taker ends, and a file's mode says nothing of who
    // opened it while it was another. A holder the user cannot see (another user's process, a process gone
    // whose descriptor lives on in a child of another user, a /proc that hides others) is not the user's own.
    static bool anyOfOurs(int fd);
};

} // namespace journal
