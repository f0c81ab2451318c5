// Runs the real programs for end-to-end tests: zudiagnosed on a test's device root, and the
// zudiagnose tool against it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace android {
namespace testing {

// A running zudiagnosed. The destructor kills and reaps it if it still runs.
class Daemon {
public:
    // Starts zudiagnosed --root |root| --threads |threads| with its standard error in
    // |root|/zudiagnosed.stderr (or, with |closedStandardDescriptors|, with standard input,
    // output and error all closed), and waits until its socket takes connections. With
    // |descriptorLimit| > 0 it runs with at most that many open descriptors (RLIMIT_NOFILE),
    // and the wait also lasts until its worker thread waits in its looper.
    // Null (with a test failure) when it does not come up.
    static std::unique_ptr<Daemon> start(const std::string& root, int threads = 4,
                                         bool closedStandardDescriptors = false,
                                         int descriptorLimit = 0);
    ~Daemon();

    pid_t pid() const { return mPid; }
    // Sends |signal| and waits up to |limit| for the end; true when it ended, with its
    // wait status in |status|.
    bool stop(int signal, std::chrono::milliseconds limit, int* status);

private:
    explicit Daemon(pid_t pid) : mPid(pid) {}
    pid_t mPid;
    bool mReaped = false;
};

struct ToolResult {
    int exitCode;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs zudiagnose --root |root| |args...| and waits for it. Any thread.
ToolResult runTool(const std::string& root, const std::vector<std::string>& args);
// Runs |argv| (argv[0] a path) with its output in files under |root| and waits for it.
ToolResult runProgram(const std::string& root, const std::vector<std::string>& argv);

// Starts |argv| (argv[0] a path) with standard input from /dev/null, standard output in
// |outPath| and standard error in |errPath| (empty: with the output). -1, with a test failure,
// when it cannot start.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath = "");
// Waits for |pid|: its exit code, or -1 when it did not exit normally.
int reapProgram(pid_t pid);

// The messages of the lines in the log store's main buffer under |root|, oldest first.
std::vector<std::string> logMessages(const std::string& root);
// How many of them equal |message|.
size_t countLogMessages(const std::string& root, const std::string& message);

}  // namespace testing
}  // namespace android
