/*
 * Forks, runs the work in the child and carries its string back through a pipe, so that the
 * dropped privileges and the changed environment end with the child.
 */
#include "tests/support/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

std::string runUnprivileged(const std::function<std::string()>& work)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "child: pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string result;
        // An unprivileged tester is already bound by file modes; only root has to drop.
        const bool root = ::geteuid() == 0;
        // The order matters: groups, then gid, then uid, because after setuid the process may no
        // longer change its groups.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            result = "child: could not drop privileges";
        else {
            // A state directory of the child's own, as its home would give it.
            char state[] = "/tmp/quillomat-state-XXXXXX";
            // Made after the drop, so the directory belongs to user 65534 and the work can write
            // in it.
            const bool madeState = root && ::mkdtemp(state);
            if (madeState)
                ::setenv("XDG_STATE_HOME", state, 1);
            result = work();
            if (madeState) {
                std::error_code ignored;
                std::filesystem::remove_all(state, ignored);
            }
        }
        // The parent reads while this writes. _exit then ends the child without running the exit
        // handlers and stream flushes it inherited from the test program.
        const ssize_t ignored = ::write(pipeEnds[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[256];
    // End of file comes once no write end is open, hence the close above. Reading before waitpid
    // matters: a result larger than the pipe's buffer would otherwise block the child while the
    // parent waits for it.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child: died";
    return result;
}
