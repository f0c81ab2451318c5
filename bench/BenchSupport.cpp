/*
 * Sets up a device root, starts the daemon on it, reads stored counts back and turns benchmark
 * times into ratio lines. A root object has to exist before a DaemonProcess or storedCount is
 * used, because both work on the current device root instead of taking a path. Ratios reach the
 * output two ways: pairs are computed from the times RatioReporter collects, while recordRatio
 * fills a process-wide map from inside a running benchmark. runWithRatios prints both once the
 * benchmarks have finished, then lets the caller's check decide the exit status.
 */
#include "BenchSupport.h"

#include <IssueStorageItem.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "../platform/binder/Wire.h"
#include "Provision.h"
#include "zudiagnose/ImageFile.h"

namespace android {
namespace bench {

namespace {

using std::chrono::steady_clock;

// Keeps each run's mean real time per iteration while printing the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only plain iteration runs are kept, so aggregate rows such as means cannot replace a
    // measurement. Repetitions that share a name overwrite each other, which leaves the last one.
    // The iteration test also guards the division.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                mSeconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& seconds() const { return mSeconds; }

private:
    std::map<std::string, double> mSeconds;
};

struct RecordedRatio {
    double ratio;
    double goal;
    bool higherIsBetter;
};

// Built on first call and kept for the life of the process. The map is ordered by label, so the
// recorded ratios print alphabetically and not in the order they were measured.
std::map<std::string, RecordedRatio>& recordedRatios() {
    static std::map<std::string, RecordedRatio> ratios;
    return ratios;
}

void printRatio(const std::string& label, double ratio, double goal, bool higherIsBetter) {
    printf("ratio %s = %.2f", label.c_str(), ratio);
    if (goal > 0) {
        bool met = higherIsBetter ? ratio >= goal : ratio <= goal;
        printf(" (goal: %s %.2f: ", higherIsBetter ? "at least" : "at most", goal);
        if (met) {
            printf("met)");
        } else {
            // By how much the measured side must improve to meet the goal.
            double missed = higherIsBetter ? goal / ratio - 1 : ratio / goal - 1;
            printf("missed by %.0f%%)", missed * 100);
        }
    }
    printf("\n");
}

std::string makeTempDir(const char* base) {
    std::string dir = std::string(base) + "/zudiagnose-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and dir then holds the real name.
    if (mkdtemp(dir.data()) == nullptr) abort();
    return dir;
}

}  // namespace

BenchRoot::BenchRoot() {
    mPath = makeTempDir("/tmp");
    setenv("ZUDIAGNOSE_ROOT", mPath.c_str(), 1);
}

BenchRoot::~BenchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

ProvisionedRoot::ProvisionedRoot() {
    if (geteuid() == 0) {
        mPath = makeTempDir("/tmp");
        // A namespace of this process's own: the mount cannot outlive it or be seen by others.
        if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        // A failed mount is not fatal: the plain directory still serves as the root, and mMounted
        // stays false so the destructor does not try to unmount it.
        mMounted = mount("tmpfs", mPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=256m,mode=0755") == 0;
        if (!mMounted) {
            fprintf(stderr, "note: mounting a tmpfs at %s failed (%s); the root is on %s's disk\n",
                    mPath.c_str(), strerror(errno), mPath.c_str());
        }
    } else {
        bool shm = std::filesystem::is_directory("/dev/shm");
        mPath = makeTempDir(shm ? "/dev/shm" : "/tmp");
        fprintf(stderr, "note: not root, so no tmpfs of its own: the device root is %s\n",
                mPath.c_str());
    }
    // provisionDevice is given no path, so the variable has to be in place before the call.
    setenv("ZUDIAGNOSE_ROOT", mPath.c_str(), 1);
    std::string error;
    if (!provisionDevice(&error)) {
        fprintf(stderr, "provisioning %s failed: %s\n", mPath.c_str(), error.c_str());
        abort();
    }
}

ProvisionedRoot::~ProvisionedRoot() {
    // The unmount comes first because a directory that is still a mount point cannot be removed.
    // MNT_DETACH lets it succeed even while something holds a file open there.
    if (mMounted) umount2(mPath.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

DaemonProcess::DaemonProcess(const std::string& program, const std::vector<std::string>& args) {
    std::string errors = devicePath("/zudiagnosed.stderr");
    std::vector<std::string> words = {program, "--root", deviceRoot()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to the strings inside words, so words must not grow or change until
    // execv has run.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Taken before the fork so the child can tell whether its parent is still the same process.
    pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
        // A benchmark killed midway takes its daemon with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl; one already gone shows up
        // here as a changed parent id.
        if (getppid() != parent) _exit(127);
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The duplicate does not inherit O_CLOEXEC, so standard error stays open across execv
        // while the original descriptor closes.
        if (fd >= 0) dup2(fd, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (mPid < 0) return;
    // Up when its socket answers; a benchmark is not a test, so a plain pause between tries.
    std::string socket = wire::socketPath("zudiagnose");
    auto limit = steady_clock::now() + std::chrono::seconds(10);
    while (steady_clock::now() < limit) {
        int fd = wire::connectTo(socket, 1000);
        if (fd >= 0) {
            close(fd);
            return;
        }
        int status;
        // A child that has already exited, for instance with 127 after a failed execv, ends the
        // wait at once instead of using up the ten seconds.
        if (waitpid(mPid, &status, WNOHANG) == mPid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fprintf(stderr, "zudiagnosed did not come up; see %s\n", errors.c_str());
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    // Makes running() false and turns the destructor into a no-op.
    mPid = -1;
}

DaemonProcess::~DaemonProcess() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    int status;
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
}

int64_t storedCount(int32_t type) {
    auto image = std::make_unique<DiagImage>();
    std::string error;
    // Types count from 1 and records from 0, so type 100 reads records[99]; the range test keeps
    // the index inside the array.
    if (type < 1 || type > kMaxIssueType ||
        !zudiagnose::loadImage(devicePath(kDiagFilePath), zudiagnose::Links::kRefuse, image.get(),
                               &error)) {
        return -1;
    }
    return image->records[type - 1].mIssueCount;
}

double waitForStored(int32_t type, int64_t expected, double limitSeconds,
                     std::chrono::microseconds pollInterval) {
    auto start = steady_clock::now();
    for (;;) {
        // The clock is read before the file, so the result leaves out the final read, and the
        // count is checked at least once even with a limit of 0. The match is exact: a count that
        // has gone past expected runs into the limit and yields -1.
        double waited = std::chrono::duration<double>(steady_clock::now() - start).count();
        if (storedCount(type) == expected) return waited;
        if (waited > limitSeconds) return -1;
        std::this_thread::sleep_for(pollInterval);
    }
}

bool checkStored(const char* what, int32_t type, int64_t expected) {
    bool ok = waitForStored(type, expected, 10) >= 0;
    printf("stores of %s: record %d holds %lld, %lld sent: %s\n", what, type,
           static_cast<long long>(storedCount(type)), static_cast<long long>(expected),
           ok ? "ok" : "WRONG");
    return ok;
}

void recordRatio(const std::string& label, double ratio, double goal, bool higherIsBetter) {
    recordedRatios()[label] = {ratio, goal, higherIsBetter};
}

int runWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs,
                  const std::function<bool()>& check) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken its own flags out of argv, so whatever remains is unknown.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const RatioPair& pair : pairs) {
        auto measured = reporter.seconds().find(pair.measured);
        auto floor = reporter.seconds().find(pair.floor);
        // A benchmark left out by a filter has no time, so its pair is skipped without a line.
        if (measured == reporter.seconds().end() || floor == reporter.seconds().end()) continue;
        // Rates are the inverse of times, so the division flips: 4 us measured against a 2 us
        // floor is 0.50 as throughput and 2.00 as cost.
        double ratio = pair.higherIsBetter ? floor->second / measured->second
                                           : measured->second / floor->second;
        printRatio(pair.measured + " / " + pair.floor, ratio, pair.goal, pair.higherIsBetter);
    }
    for (const auto& [label, recorded] : recordedRatios()) {
        printRatio(label, recorded.ratio, recorded.goal, recorded.higherIsBetter);
    }
    benchmark::Shutdown();
    // Only this check can fail the run at this point; a missed goal is printed but leaves the
    // status at 0.
    if (check && !check()) return 1;
    return 0;
}

}  // namespace bench
}  // namespace android
