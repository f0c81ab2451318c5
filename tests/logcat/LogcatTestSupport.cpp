/*
 * Runs logcatRun either in the test's own process, with both outputs caught in temporary files, or
 * in a forked child that writes to a pipe. The first way suits runs that end by themselves, and a
 * watchdog limits them. The second keeps the read end and gathers text in mOut as readUntil asks
 * for it, until the destructor kills and reaps the child.
 */
#include "LogcatTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Logcat.h"
#include "support/Watchdog.h"

namespace android {
namespace testing {

std::string readAndClose(FILE* file) {
    std::string text;
    // Writes through the descriptor leave the shared file offset at the end.
    rewind(file);
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), file)) > 0;) text.append(chunk, n);
    fclose(file);
    return text;
}

LogcatRun runLogcat(const std::vector<std::string>& args, const zucli::CommandName& name) {
    std::string command = "logcat";
    for (const std::string& arg : args) command += " " + arg;
    // A run that follows when it should end (a tail or time it never reaches) ends the test.
    Watchdog watchdog(std::chrono::seconds(10), "'" + command + "' to end");
    // Files, unlike pipes, cannot fill up and block a run whose output is read only afterwards.
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int status = logcatRun(args, fileno(out), fileno(err), name);
    return {status, readAndClose(out), readAndClose(err)};
}

FollowingLogcat::FollowingLogcat(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-b", "main", "-v", "raw"};
    args.insert(args.end(), options.begin(), options.end());
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    mChild = fork();
    if (mChild == 0) {
        close(pipeFds[0]);
        alarm(20);  // a logcat the test forgot ends all the same
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(logcatRun(args, pipeFds[1], STDERR_FILENO));
    }
    // With this copy open, read would never report the child's end.
    close(pipeFds[1]);
    mPipe = pipeFds[0];
}

FollowingLogcat::~FollowingLogcat() {
    if (mChild > 0) {
        kill(mChild, SIGKILL);
        waitpid(mChild, nullptr, 0);
    }
    if (mPipe >= 0) close(mPipe);
}

bool FollowingLogcat::readUntil(const std::string& wanted) {
    while (mOut.find(wanted) == std::string::npos) {
        pollfd fd = {mPipe, POLLIN, 0};
        if (mPipe < 0 || poll(&fd, 1, 5000) != 1) return false;
        char chunk[256];
        ssize_t n = read(mPipe, chunk, sizeof(chunk));
        if (n <= 0) return false;
        mOut.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace testing
}  // namespace android
