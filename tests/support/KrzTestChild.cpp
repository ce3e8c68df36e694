/*
 * Runs a test body in a forked process and brings its text back through a pipe, so that a crash or
 * a changed process limit, such as the one KrzSetFileSizeLimit sets, stays in the child.
 */
#include "KrzTestChild.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krztest {

std::string KrzRunInChild(const std::function<std::string()>& body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe for the child";
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return "fork failed";
    }
    if (child == 0) {
        close(pipeEnds[0]);
        // With the signal ignored, a write beyond the file size limit returns an error instead of
        // killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string message = body();
        std::size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t n = write(pipeEnds[1], message.data() + sent, message.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        close(pipeEnds[1]);
        _exit(0);
    }
    // While the parent held its write end open, read would never see the end of the data.
    close(pipeEnds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int state = 0;
    // Waiting comes after draining, since a child blocked on a full pipe would never exit.
    if (waitpid(child, &state, 0) != child) return "the child was lost";
    if (WIFSIGNALED(state)) return message + " [child killed by signal " + std::to_string(WTERMSIG(state)) + "]";
    if (!WIFEXITED(state) || WEXITSTATUS(state) != 0)
        return message + " [child exited with " + std::to_string(WEXITSTATUS(state)) + "]";
    return message;
}

bool KrzSetFileSizeLimit(std::int64_t bytes)
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    // A negative value selects the hard limit. Only the soft limit changes, so it can be raised
    // again.
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : static_cast<rlim_t>(bytes);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) return false;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace krztest
