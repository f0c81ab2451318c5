// The daemon's own lines, told apart from the service's.
#define LOG_TAG "zudiagnosed"

#include "DaemonSignals.h"

#include <errno.h>
#include <log/log.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace zudiagnosed {

namespace {

volatile sig_atomic_t gExpectAbort = 0;

sigset_t daemonSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGPIPE);
    return set;
}

void unblockInChild() {
    sigset_t set = daemonSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void onAbort(int) {
    // Returning lets abort() go on to end the process abnormally.
    if (gExpectAbort) _exit(0);
}

// Every direct child of the daemon is a capture or report child that nobody waits for; the
// daemon itself never runs system(), so reaping all of them takes nothing from anyone.
void reapChildren() {
    for (;;) {
        pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid > 0) continue;
        if (pid < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace

void blockDaemonSignals() {
    sigset_t set = daemonSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_atfork(nullptr, nullptr, unblockInChild);
    struct sigaction action = {};
    action.sa_handler = onAbort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

void expectWorkerAbort() { gExpectAbort = 1; }

int waitForStopSignal() {
    sigset_t set = daemonSignals();
    sigdelset(&set, SIGPIPE);
    for (;;) {
        siginfo_t info;
        int signal = sigwaitinfo(&set, &info);
        if (signal < 0) continue;  // EINTR
        reapChildren();
        if (signal == SIGTERM || signal == SIGINT) return signal;
    }
}

void reapUntil(std::chrono::steady_clock::time_point deadline) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (;;) {
        reapChildren();
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec limit = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        sigtimedwait(&set, nullptr, &limit);
    }
}

}  // namespace zudiagnosed
