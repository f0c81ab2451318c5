/*
 * Forks one child per index, then waits for them and folds their exit states into one answer.
 */
#include "ChildProcesses.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace android {
namespace testing {

bool runInChildren(int count, const std::function<bool(int)>& work) {
    std::vector<pid_t> children;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        // _exit keeps the child out of the rest of the loop and the parent's exit handlers.
        if (pid == 0) _exit(work(i) ? 0 : 1);
        if (pid < 0) {
            ok = false;
            break;
        }
        children.push_back(pid);
    }
    // Children already started are reaped even when a later fork failed.
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace testing
}  // namespace android
