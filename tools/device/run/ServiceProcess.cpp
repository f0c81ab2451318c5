/*
 * Starts a service program in a process group of its own, signals that group and collects its wait
 * status. spawnService forks; the child prepares itself and execs, while the parent reads a
 * close-on-exec pipe until end of file, so it returns only once the exec has succeeded or failed.
 * The pid it returns is still to be reaped: reapIfEnded or reapService collects the status once,
 * and after that the number may belong to another process, so it must not be signalled again.
 */
#include "run/ServiceProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace zudevice {

namespace {

// What the child reports through its close-on-exec pipe: a refused limit (its index) or, with
// index -1, the failed exec. The pipe closes unread when the exec succeeds.
struct ChildReport {
    int index;
    int error;
};

[[noreturn]] void runChild(const SpawnRequest& request, char* const* argv, char* const* envp,
                           int reportFd) {
    setpgid(0, 0);
    // Ignored signals stay ignored across an exec and the signal mask is inherited too, so a
    // service could otherwise start deaf to SIGTERM.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD}) {
        sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = open("/dev/null", O_RDONLY);
    // When descriptor 0 was closed, open returns 0 itself: it is then already in place, and
    // closing it would undo that.
    if (null >= 0 && null != STDIN_FILENO) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
    // The simulator's other descriptors are not the service's.
    syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    // The call above only marks descriptors from 3 up to close at the exec, so |reportFd| can
    // still be written to here.
    for (size_t i = 0; i < request.limits.size(); ++i) {
        const ResourceLimit& limit = request.limits[i];
        struct rlimit value = {limit.soft, limit.hard};
        if (setrlimit(limit.resource, &value) != 0) {
            ChildReport report = {static_cast<int>(i), errno};
            (void)!write(reportFd, &report, sizeof(report));
        }
    }
    execve(argv[0], argv, envp);
    ChildReport report = {-1, errno};
    (void)!write(reportFd, &report, sizeof(report));
    // _exit skips the exit handlers and stdio buffers copied from the simulator, which would
    // otherwise run or be flushed twice.
    _exit(127);
}

// The result borrows the strings' storage, so |words| must outlive it unchanged; the null at the
// end is what execve stops at.
std::vector<char*> pointers(const std::vector<std::string>& words) {
    std::vector<char*> result;
    for (const std::string& word : words) result.push_back(const_cast<char*>(word.c_str()));
    result.push_back(nullptr);
    return result;
}

}  // namespace

pid_t spawnService(const SpawnRequest& request, std::string* error,
                   std::vector<std::pair<ResourceLimit, int>>* refused) {
    // Built before the fork so that the child need not allocate: a heap lock held by another
    // thread at the fork might never be released there.
    std::vector<char*> argv = pointers(request.argv);
    std::vector<char*> envp = pointers(request.environment);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) runChild(request, argv.data(), envp.data(), report[1]);
    // While the parent holds a write end of its own, the read below never sees end of file.
    close(report[1]);
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        close(report[0]);
        return -1;
    }
    setpgid(pid, pid);  // also here, so a stop right away finds the group
    int execError = 0;
    ChildReport child;
    for (;;) {
        // With limits 0 and 2 refused and a good exec, this reads records with index 0 and 2, then
        // 0 bytes, which ends the loop.
        ssize_t n = read(report[0], &child, sizeof(child));
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof(child))) break;
        if (child.index < 0) {
            execError = child.error;
        } else if (static_cast<size_t>(child.index) < request.limits.size()) {
            refused->emplace_back(request.limits[child.index], child.error);
        }
    }
    close(report[0]);
    if (execError != 0) {
        *error = "can't run " + request.argv[0] + ": " + strerror(execError);
        // The child is already on its way to _exit, so this wait is short; without it a zombie
        // would remain.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

void signalService(pid_t pid, int signal) {
    // A negative pid addresses the whole group; the process alone is the fallback when the group
    // can't be signalled.
    if (kill(-pid, signal) != 0) kill(pid, signal);
}

std::optional<int> reapIfEnded(pid_t pid) {
    int status = 0;
    pid_t done;
    // waitpid gives 0 while the child runs and -1 on an error; both come out as nullopt.
    while ((done = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == pid) return status;
    return std::nullopt;
}

int reapService(pid_t pid, std::chrono::steady_clock::time_point deadline, bool* killed) {
    *killed = false;
    // A pidfd turns readable when the process ends, so poll wakes at once; where the kernel
    // refuses one, the loop looks every 10 ms instead.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        // Checked before the deadline, so a program that has already ended is reaped as such even
        // when the deadline has passed.
        if (std::optional<int> status = reapIfEnded(pid)) {
            if (pidfd >= 0) close(pidfd);
            return *status;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pidfd >= 0) {
            struct pollfd ready = {pidfd, POLLIN, 0};
            // The cap keeps the value within poll's int: with 5000 ms left it waits at most 1000,
            // then the loop computes the rest anew.
            poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            struct timespec slice = {0, 10 * 1000 * 1000};
            nanosleep(&slice, nullptr);
        }
    }
    if (pidfd >= 0) close(pidfd);
    *killed = true;
    // SIGKILL can't be caught or ignored, so the wait after it has no time limit.
    signalService(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with wait status " + std::to_string(status);
}

}  // namespace zudevice
