// Shared pieces of the benchmarks: device roots (a bare temporary one, and a provisioned one on
// tmpfs), the real daemon started on such a root, the stored counts read back from the
// diagnose file, and a main that prints, after the usual table, each measured operation's time
// as a ratio to its floor from the same run, with its goal and by how much it was missed.
#pragma once

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace android {
namespace bench {

// A fresh device root (ZUDIAGNOSE_ROOT) for the whole program, removed when it goes.
class BenchRoot {
public:
    BenchRoot();
    ~BenchRoot();
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// A device root on tmpfs, provisioned as a freshly flashed device (feature 71 on, the raw
// partition, the skeleton), so stores succeed and the disk does not blur the figures. As root
// a tmpfs of its own is mounted, in a mount namespace of this process (so it goes with the
// process and its children); otherwise the root is a directory in /dev/shm and a note says so.
// Sets ZUDIAGNOSE_ROOT; removed when it goes.
class ProvisionedRoot {
public:
    ProvisionedRoot();
    ~ProvisionedRoot();
    ProvisionedRoot(const ProvisionedRoot&) = delete;
    ProvisionedRoot& operator=(const ProvisionedRoot&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    bool mMounted = false;
};

// The real zudiagnosed, started on the current device root with |args| and waited for until
// its socket answers; stopped with SIGTERM (and reaped) when it goes. Its standard error goes
// to R/zudiagnosed.stderr.
class DaemonProcess {
public:
    DaemonProcess(const std::string& program, const std::vector<std::string>& args);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;
    pid_t pid() const { return mPid; }
    bool running() const { return mPid > 0; }

    // Seconds on a CPU of all the daemon's threads so far (/proc/.../schedstat); -1 unknown.
    double cpuSeconds() const;
    // Of its worker thread (named "ZuDiagnoseService"): seconds on a CPU plus seconds runnable
    // but waiting for one (/proc/.../schedstat), the time it wanted a CPU; -1 unknown.
    double workerBusySeconds() const;
    // Its resident memory in bytes; -1 unknown.
    long long residentBytes() const;
    // What dumpsys zudiagnose prints; empty when the dump failed.
    std::string dumpsys() const;

private:
    pid_t mPid = -1;
};

// The two figures of dumpsys' "queue:" line: waiting now and the most since start; false
// when |dump| holds no such line.
bool parseQueueLine(const std::string& dump, size_t* waiting, size_t* peak);

// What one report must do while it holds mLock, done bare, the floor of a report's lock hold:
// one mutex taken and released, the feature switch read, the time text, the info line (given
// to liblog's logger in force, or formatted as the log store's line and written with one
// write(2) to |logFd|), the item and its description allocated (and freed, as the worker
// would), and one write to an eventfd that an epoll instance watches, as a Looper's is, but
// that wakes nobody.
class ReportFloor {
public:
    explicit ReportFloor(int logFd = -1);
    ~ReportFloor();
    ReportFloor(const ReportFloor&) = delete;
    ReportFloor& operator=(const ReportFloor&) = delete;
    void once();

private:
    const int mLogFd;
    int mWake;
    int mWatch;  // the epoll instance that watches mWake
    std::mutex mLock;
    uint64_t mLines = 0;
};

// The record's twelve system calls with nothing around them, the floor of one record update of
// |type| in the diagnose file |file| and the mirror |raw| (host paths): the ten every update makes
// (open, seek, read, seek, write and close of the file; open, seek, write and close of the
// mirror) and the fstat of each file that the daemon's safety rules add. What it reads it writes
// back, so the files keep their bytes.
void bareRecordUpdate(const std::string& file, const std::string& raw, int32_t type, void* record);

// The floor of the worker's whole item: bareRecordUpdate between one write(2) of each of its two
// log lines (as the log store holds them) to |logPath|, the types going round 1 to 150.
class WorkerItemFloor {
public:
    WorkerItemFloor(std::string file, std::string raw, const std::string& logPath);
    ~WorkerItemFloor();
    WorkerItemFloor(const WorkerItemFloor&) = delete;
    WorkerItemFloor& operator=(const WorkerItemFloor&) = delete;
    bool ready() const { return mLogFd >= 0; }
    void once();

private:
    const std::string mFile, mRaw;
    std::string mTaken, mDestroyed;
    int mLogFd;
    int32_t mType = 1;
    uint64_t mLines = 0;
};

// Runs |threads| threads calling |call| over and over for |duration|; the calls made.
int64_t callFromThreads(int threads, std::chrono::steady_clock::duration duration,
                        const std::function<void()>& call);

// The median of |values| (not empty), and their spread (largest over smallest).
double median(std::vector<double> values);
double spread(const std::vector<double>& values);

// mIssueCount of |type|'s record in the root's diagnose file; -1 when it cannot be read.
int64_t storedCount(int32_t type);
// Waits (up to |limitSeconds|) until |type|'s record holds |expected|; the seconds it took, or a
// negative number when it never did.
double waitForStored(int32_t type, int64_t expected, double limitSeconds,
                     std::chrono::microseconds pollInterval = std::chrono::microseconds(500));
// Checks that |type|'s record holds |expected| (waiting up to 10 s for the worker) and prints
// the outcome; false when it does not.
bool checkStored(const char* what, int32_t type, int64_t expected);

struct RatioPair {
    std::string measured;  // benchmark name, as printed
    std::string floor;     // the floor's benchmark name
    double goal;           // the ratio aimed at, shown beside the result (0: none)
    bool higherIsBetter;   // for throughput pairs: measured rate over floor rate
};

// Records a ratio measured inside a benchmark (the last run of it counts); printed after the
// table with its goal, as runWithRatios prints its pairs.
void recordRatio(const std::string& label, double ratio, double goal, bool higherIsBetter);

// Runs the registered benchmarks and then prints "ratio <measured> / <floor> = X" lines, one
// per pair whose two benchmarks ran, and the ratios recorded by the benchmarks, each with its
// goal and, when missed, by how much. Then runs |check| (when given), which says whether what
// the benchmarks left behind is right (the stores they made). Returns the process's exit status.
int runWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs,
                  const std::function<bool()>& check = nullptr);

}  // namespace bench
}  // namespace android
