#include "support/PausedChild.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace android {
namespace testing {

int runPausedChild(const std::function<bool()>& first, const std::function<void(pid_t)>& between,
                   const std::function<bool()>& second) {
    int paused[2], resume[2];
    if (pipe2(paused, O_CLOEXEC) != 0) return -1;
    if (pipe2(resume, O_CLOEXEC) != 0) {
        close(paused[0]);
        close(paused[1]);
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        alarm(10);  // the watchdog of a hung child
        close(paused[0]);
        close(resume[1]);
        bool ok = first();
        char byte = 0;
        // The parent closes its end when it is done: the read returns at the end of the pipe.
        bool told = write(paused[1], &byte, 1) == 1 && read(resume[0], &byte, 1) == 0;
        ok = second() && ok && told;
        _exit(ok ? 0 : 1);
    }
    close(paused[1]);
    close(resume[0]);
    int status = -1;
    if (child > 0) {
        char byte = 0;
        // Nothing to read: the child ended before its pause, and |between| has nothing to do.
        if (read(paused[0], &byte, 1) == 1) between(child);
    }
    close(paused[0]);
    close(resume[1]);
    if (child > 0 && waitpid(child, &status, 0) != child) status = -1;
    return status;
}

}  // namespace testing
}  // namespace android
