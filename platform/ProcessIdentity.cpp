#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zuhost/ProcessIdentity.h>

#include <atomic>

namespace android {

namespace {

// Zero until first asked (constant-initialised, so usable from any static initialiser).
std::atomic<pid_t> gPid{0};
std::atomic<uid_t> gUid{0};   // valid once gPid is set
thread_local pid_t tTid = 0;  // 0: not asked yet on this thread

[[maybe_unused]] const int gForkHandler = pthread_atfork(nullptr, nullptr, refreshProcessIdentity);

pid_t knownPid() {
    pid_t pid = gPid.load(std::memory_order_acquire);
    if (pid != 0) return pid;
    refreshProcessIdentity();
    return gPid.load(std::memory_order_acquire);
}

}  // namespace

pid_t processId() { return knownPid(); }

uid_t processUid() {
    knownPid();
    return gUid.load(std::memory_order_relaxed);
}

pid_t threadId() {
    if (tTid == 0) tTid = static_cast<pid_t>(syscall(SYS_gettid));
    return tTid;
}

void refreshProcessIdentity() {
    gUid.store(getuid(), std::memory_order_relaxed);
    gPid.store(getpid(), std::memory_order_release);
    tTid = 0;
}

}  // namespace android
