#include "Programs.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "Wire.h"
#include "support/DeviceRootTest.h"
#include "support/ProcessStatus.h"

extern char** environ;

namespace android {
namespace testing {

namespace {

std::atomic<int> gRunCounter{0};
// Far longer than any one run of a tool takes, even under a sanitizer on a loaded machine.
constexpr std::chrono::seconds kProgramLimit(20);

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so standard output is already the file when
    // it is duplicated. Sharing one open file also means sharing its offset, so the two streams do
    // not overwrite each other.
    if (errPath.empty()) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the spawn call; the list must end in
    // a null pointer.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, and does not search
    // PATH.
    int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << argv[0] << ": " << strerror(error);
    return error == 0 ? pid : -1;
}

int reapProgram(pid_t pid) {
    int status = 0;
    // A signal handled in this process can interrupt the wait without the child having ended, so
    // only EINTR repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<Daemon> Daemon::start(const std::string& root, int threads,
                                      bool closedStandardDescriptors, int descriptorLimit) {
    // ThreadSanitizer sleeps a second at exit by default, which a stop promised within 2
    // seconds cannot afford; other builds ignore the variable.
    const char* tsan = getenv("TSAN_OPTIONS");
    // Added to the options already set, and passed on to the child through environ.
    std::string options = std::string(tsan != nullptr ? tsan : "") + " atexit_sleep_ms=0";
    setenv("TSAN_OPTIONS", options.c_str(), 1);
    std::vector<std::string> argv = {ZUDIAGNOSED_BIN, "--root", root, "--threads",
                                     std::to_string(threads)};
    if (closedStandardDescriptors || descriptorLimit > 0) {
        // The shell execs the daemon, so its pid is the daemon's.
        std::string script = "exec \"$0\" \"$@\"";
        // With a limit of 32 and closed descriptors the script becomes: ulimit -n 32 && exec "$0"
        // "$@" <&- >&- 2>&-. The words after the script fill $0 and $@, so paths need no quoting.
        if (descriptorLimit > 0)
            script = "ulimit -n " + std::to_string(descriptorLimit) + " && " + script;
        if (closedStandardDescriptors) script += " <&- >&- 2>&-";
        argv.insert(argv.begin(), {"/bin/sh", "-c", script});
    }
    pid_t pid = spawnProgram(argv, "/dev/null", root + "/zudiagnosed.stderr");
    if (pid < 0) return nullptr;
    std::unique_ptr<Daemon> daemon(new Daemon(pid));
    std::string socket = root + "/dev/socket/zudiagnose";
    bool exited = false;
    bool up = waitUntil([&] {
        int status;
        // Looking for an early exit first ends the wait at once when the daemon dies while
        // starting. This call also reaps it, hence mReaped.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = daemon->mReaped = true;
            return true;
        }
        int fd = wire::connectTo(socket, 1000);
        if (fd < 0) return false;
        close(fd);
        // A daemon that is to run out of descriptors must be done starting first: in the
        // sanitizer builds the first call of a virtual class's member (UBSan's vptr check)
        // needs a pipe, and a worker still starting then would halt on a false report.
        return descriptorLimit <= 0 || workerWaitsInItsLooper(pid);
    });
    // On a timeout, dropping the local owner kills and reaps the daemon that is still running.
    if (!up || exited) {
        ADD_FAILURE() << "zudiagnosed did not come up: " << readFile(root + "/zudiagnosed.stderr");
        return nullptr;
    }
    return daemon;
}

Daemon::~Daemon() {
    if (mReaped) return;
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
}

// After a timeout mReaped stays false, so a second stop or the destructor can still end the
// daemon.
bool Daemon::stop(int signal, std::chrono::milliseconds limit, int* status) {
    if (mReaped) return false;
    kill(mPid, signal);
    bool ended = waitUntil(
        [&] {
            pid_t done = waitpid(mPid, status, WNOHANG);
            return done == mPid;
        },
        limit);
    mReaped = ended;
    return ended;
}

ToolResult runTool(const std::string& root, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZUDIAGNOSE_BIN, "--root", root};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(root, argv);
}

ToolResult runProgram(const std::string& root, const std::vector<std::string>& argv) {
    int run = gRunCounter++;
    std::string out = root + "/run." + std::to_string(getpid()) + "." + std::to_string(run);
    ToolResult result = {-1, "", ""};
    pid_t pid = spawnProgram(argv, out + ".out", out + ".err");
    if (pid < 0) return result;
    int status = 0;
    // A program that hangs (on a call never answered, say) fails the test within seconds.
    const bool ended = testing::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                          kProgramLimit, std::chrono::milliseconds(2));
    if (!ended) {
        std::string command;
        for (const std::string& arg : argv) command += " " + arg;
        ADD_FAILURE() << "gave up after " << kProgramLimit.count() << " s waiting for" << command
                      << " to end";
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        status = -1;
    }
    if (ended && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = readFile(out + ".out");
    result.err = readFile(out + ".err");
    unlink((out + ".out").c_str());
    unlink((out + ".err").c_str());
    return result;
}

std::vector<std::string> logMessages(const std::string& root) {
    // "<sec>.<nsec> <pid> <tid> <uid> <priority> <tag>\t<message>", the ring's older half first
    std::vector<std::string> messages;
    std::istringstream lines(readFile(root + "/dev/log/main.1") + readFile(root + "/dev/log/main"));
    std::string line;
    while (std::getline(lines, line)) {
        // Cuts at the first tab, so later tabs stay in the message; lines without one are skipped.
        size_t tab = line.find('\t');
        if (tab != std::string::npos) messages.push_back(line.substr(tab + 1));
    }
    return messages;
}

size_t countLogMessages(const std::string& root, const std::string& message) {
    size_t count = 0;
    // Only a whole message counts, not one that merely contains the text.
    for (const std::string& line : logMessages(root)) count += (line == message);
    return count;
}

}  // namespace testing
}  // namespace android
