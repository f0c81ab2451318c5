// What /proc says of processes: for tests that look for children that run, ended or linger.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace android {
namespace testing {

// The state letter of |pid| ('R', 'S', 'Z', ...; 0 when there is no such process) and its
// parent.
struct ProcessStatus {
    char state = 0;
    pid_t parent = 0;
};
ProcessStatus processStatus(pid_t pid);

// True when |pid| is gone, a zombie or dead.
bool hasEnded(pid_t pid);

// The children of |parent| that still run (not zombies), or its zombies.
enum class Children { kRunning, kZombies };
std::vector<pid_t> childrenOf(pid_t parent, Children which);

// True when the service's worker thread in process |pid| sleeps in its Looper (blocked in
// epoll_wait), read from /proc/PID/task/TID/syscall.
bool workerWaitsInItsLooper(pid_t pid);

// True when |pid| has the file at |path| mapped into its memory.
bool mapsFile(pid_t pid, const std::string& path);

}  // namespace testing
}  // namespace android
