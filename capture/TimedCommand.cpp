#define LOG_TAG "ZuDiagnoseService"

#include "capture/TimedCommand.h"

#include <android-base/unique_fd.h>
#include <errno.h>
#include <paths.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/Backoff.h"

extern char** environ;

namespace android {

namespace {

enum class State { Running, Ended, Gone };

// Ended: the shell has ended and stays a zombie, so its process group id cannot be reused yet.
// Gone: it is no child of ours any more (only if SIGCHLD is ignored): nothing can be waited for.
State stateOf(pid_t pid) {
    siginfo_t info = {};
    while (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return State::Gone;
    }
    return info.si_pid == pid ? State::Ended : State::Running;
}

// As system(3) starts it: "sh -c LINE", SIGINT and SIGQUIT back to their defaults; here also
// in a process group of its own, which it leads.
int spawnShell(const char* line, pid_t* pid) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line),
                          nullptr};
    const int error = posix_spawn(pid, _PATH_BSHELL, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return error;
}

// Waits until |pid| has ended or |limit| has passed. A process descriptor wakes the wait the
// moment it ends; kernels without one are looked at again and again.
State waitWithin(pid_t pid, std::chrono::milliseconds limit) {
    State state = stateOf(pid);
#ifdef SYS_pidfd_open
    android::base::unique_fd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (process.ok()) {
        const auto deadline = Backoff::Clock::now() + limit;
        while (state == State::Running) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Backoff::Clock::now());
            if (left.count() <= 0) break;
            struct pollfd ended = {process.get(), POLLIN, 0};
            poll(&ended, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
            state = stateOf(pid);
        }
        return state;
    }
#endif
    Backoff backoff(limit);
    while (state == State::Running && backoff.pause()) state = stateOf(pid);
    return state;
}

}  // namespace

CommandEnd runTimedCommand(const char* line, std::chrono::milliseconds limit) {
    pid_t pid = -1;
    if (const int error = spawnShell(line, &pid); error != 0) {
        errno = error;
        return CommandEnd::NotStarted;
    }
    const State state = waitWithin(pid, limit);
    if (state == State::Gone) return CommandEnd::Ended;
    // The shell is not reaped yet, so the group id still names this group only. Whatever of it
    // is left (all of it when the limit was reached; anything the command left behind in the
    // background otherwise) is ended.
    kill(-pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return state == State::Ended ? CommandEnd::Ended : CommandEnd::Killed;
}

}  // namespace android
