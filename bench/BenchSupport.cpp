/*
 * Takes a benchmark from setup to verdict. A root object creates a directory and names it in
 * ZUDIAGNOSE_ROOT; a DaemonProcess then starts on that root, so it must be built after the root
 * and destroyed before it. The floor classes repeat bare system calls to give the real operations
 * something to be divided by. Results reach the output by two ways, the per-name times
 * RatioReporter collects and the static map recordRatio fills, and runWithRatios prints both once
 * the benchmarks have run. The stored counts are read back from the diagnose file, so a fast run
 * that lost reports can be told from a good one.
 */
#include "BenchSupport.h"

#include <IssueStorageItem.h>
#include <ZuDiagnoseService.h>
#include <android-base/file.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <android/log.h>
#include <binder/IServiceManager.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zuf/feature.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/LogStoreLine.h>

#include <algorithm>
#include <atomic>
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

// Keeps each run's mean real time per iteration while printing the usual table (without
// colours, so the ratio lines after it are plain text for scripts).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows (mean, median and the like) are skipped, and the iteration test keeps
            // the division below from dividing by zero. When a name is reported more than once,
            // the last run replaces the earlier ones.
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                mSeconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        // The base class prints the table; without this call the times would be kept but nothing
        // shown.
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& seconds() const { return mSeconds; }

private:
    std::map<std::string, double> mSeconds;
};

struct RecordedRatio {
    double ratio;
    // Zero or less means no goal: printRatio then prints the ratio alone, without a verdict.
    double goal;
    bool higherIsBetter;
};

// A function-local static, built on first use. The map is keyed by label, so the lines come out in
// label order, not in the order they were recorded.
std::map<std::string, RecordedRatio>& recordedRatios() {
    static std::map<std::string, RecordedRatio> ratios;
    return ratios;
}

void printRatio(const std::string& label, double ratio, double goal, bool higherIsBetter) {
    printf("ratio %s = %.3g", label.c_str(), ratio);
    if (goal > 0) {
        // A ratio exactly on the goal counts as met in both directions. For a miss the quotient is
        // turned so that it is above 1: 1.8 against at most 1.5 gives 1.8 / 1.5 - 1, "missed by
        // 20%", and 0.56 against at least 0.7 gives 0.7 / 0.56 - 1, "missed by 25%".
        bool met = higherIsBetter ? ratio >= goal : ratio <= goal;
        printf(" (goal: %s %.3g: ", higherIsBetter ? "at least" : "at most", goal);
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
    // mkdtemp replaces the six X's in place, so the string itself becomes the name of the new
    // directory.
    if (mkdtemp(dir.data()) == nullptr) abort();
    return dir;
}

}  // namespace

BenchRoot::BenchRoot() {
    mPath = makeTempDir("/tmp");
    setenv("ZUDIAGNOSE_ROOT", mPath.c_str(), 1);
}

BenchRoot::~BenchRoot() {
    // The error_code overload reports failure through its argument instead of throwing out of a
    // destructor. The environment variable stays set after the directory is gone.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

// A new mount namespace starts with the propagation of the old one, so after the unshare every
// mount is made private first; on a shared mount the tmpfs would otherwise still show up outside.
// A failed mount is not fatal: the plain directory serves as the root and a note is printed.
ProvisionedRoot::ProvisionedRoot() {
    if (geteuid() == 0) {
        mPath = makeTempDir("/tmp");
        // A namespace of this process's own: the mount cannot outlive it or be seen by others.
        if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        // mMounted also tells the destructor whether there is something to unmount. The size is a
        // ceiling, as tmpfs takes memory only for what is written.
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
    // Must come before provisionDevice, which is given no path and so depends on the root set
    // here.
    setenv("ZUDIAGNOSE_ROOT", mPath.c_str(), 1);
    std::string error;
    if (!provisionDevice(&error)) {
        fprintf(stderr, "provisioning %s failed: %s\n", mPath.c_str(), error.c_str());
        abort();
    }
}

ProvisionedRoot::~ProvisionedRoot() {
    // Unmounting comes before the removal, since a directory that is still a mount point cannot be
    // removed. MNT_DETACH lets it succeed even while a file in it is open.
    if (mMounted) umount2(mPath.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

DaemonProcess::DaemonProcess(const std::string& program, const std::vector<std::string>& args) {
    std::string errors = devicePath("/zudiagnosed.stderr");
    std::vector<std::string> words = {program, "--root", deviceRoot()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not change from here until the
    // exec. Building the list before the fork also leaves the child with no memory to allocate.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
        // A benchmark killed midway takes its daemon with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before the prctl took effect, no signal would ever come; a changed
        // parent id shows that case.
        if (getppid() != parent) _exit(127);
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The copy made by dup2 does not carry O_CLOEXEC, so standard error survives the exec
        // while the original descriptor is closed by it.
        if (fd >= 0) dup2(fd, STDERR_FILENO);
        execv(argv[0], argv.data());
        // _exit rather than exit, so that the child does not flush stdio buffers copied from the
        // parent or run its exit handlers.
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
        // With WNOHANG the pid comes back only once the child has ended, so a daemon that dies at
        // startup ends the wait at once instead of after ten seconds.
        if (waitpid(mPid, &status, WNOHANG) == mPid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fprintf(stderr, "zudiagnosed did not come up; see %s\n", errors.c_str());
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    // From here running() is false and the destructor has nothing to stop, so callers must test
    // running() before using the daemon.
    mPid = -1;
}

DaemonProcess::~DaemonProcess() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    int status;
    // A signal can interrupt the wait, which is then repeated. There is no time limit: the
    // destructor blocks until the daemon has finished its own shutdown.
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
}

namespace {

// The id of the thread of |pid| named |name| (as the kernel keeps it: its first 15
// characters); -1 when there is none.
pid_t threadNamed(pid_t pid, const std::string& name) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        std::string comm;
        // The comm file ends in a newline, hence the one appended: "ZuDiagnoseService" is compared
        // as "ZuDiagnoseServi" plus a newline. A thread that ends between the listing and the read
        // merely fails the read and is passed over.
        if (base::ReadFileToString(entry.path().string() + "/comm", &comm) &&
            comm == name.substr(0, 15) + "\n") {
            return static_cast<pid_t>(atoi(entry.path().filename().c_str()));
        }
    }
    return -1;
}

}  // namespace

namespace {

// Seconds on a CPU (the first field of schedstat) of |task|, a /proc/PID/task/TID folder.
double onCpuSeconds(const std::string& task) {
    std::string schedstat;
    unsigned long long onCpu = 0;
    if (!base::ReadFileToString(task + "/schedstat", &schedstat) ||
        sscanf(schedstat.c_str(), "%llu", &onCpu) != 1) {
        // Zero rather than an error, so a thread that ended during the walk does not spoil the sum
        // over the others.
        return 0;
    }
    return static_cast<double>(onCpu) / 1e9;
}

}  // namespace

// Sums the threads alive at this moment. The time of a thread that has ended is no longer
// included, so the difference of two readings is exact only while the same threads live on.
double DaemonProcess::cpuSeconds() const {
    std::string tasks = "/proc/" + std::to_string(mPid) + "/task";
    std::error_code error;
    double seconds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        seconds += onCpuSeconds(entry.path().string());
    }
    return error ? -1 : seconds;
}

double DaemonProcess::workerBusySeconds() const {
    pid_t tid = threadNamed(mPid, "ZuDiagnoseService");
    std::string schedstat;
    if (tid < 0 || !base::ReadFileToString("/proc/" + std::to_string(mPid) + "/task/" +
                                               std::to_string(tid) + "/schedstat",
                                           &schedstat)) {
        return -1;
    }
    unsigned long long onCpu = 0, waiting = 0;
    if (sscanf(schedstat.c_str(), "%llu %llu", &onCpu, &waiting) != 2) return -1;
    // Both fields are in nanoseconds: 3000000 running and 1000000 waiting give 0.004 s.
    return static_cast<double>(onCpu + waiting) / 1e9;
}

long long DaemonProcess::residentBytes() const {
    std::string status;
    if (!base::ReadFileToString("/proc/" + std::to_string(mPid) + "/status", &status)) return -1;
    // The leading newline ties the match to the start of a line. The kernel gives the figure in
    // kB, so "VmRSS: 5120 kB" returns 5242880 bytes.
    size_t at = status.find("\nVmRSS:");
    if (at == std::string::npos) return -1;
    return strtoll(status.c_str() + at + strlen("\nVmRSS:"), nullptr, 10) * 1024;
}

std::string DaemonProcess::dumpsys() const {
    sp<IBinder> binder = defaultServiceManager()->checkService(String16("zudiagnose"));
    // A memory file takes a dump of whatever length with nobody reading it meanwhile; a pipe would
    // fill up and block the writer.
    base::unique_fd text(memfd_create("dumpsys", MFD_CLOEXEC));
    if (binder == nullptr || text < 0 || binder->dump(text.get(), Vector<String16>()) != 0) {
        return "";
    }
    std::string out;
    // Writing moved the file offset to the end, so without the rewind the read would find nothing.
    if (lseek(text.get(), 0, SEEK_SET) != 0 || !base::ReadFdToString(text.get(), &out)) return "";
    return out;
}

// The scan set skips a run of "s" and spaces, so "1 report waiting" and "3 reports waiting" both
// parse. Use the two outputs only when the result is true, as the first may be set even when the
// second did not match.
bool parseQueueLine(const std::string& dump, size_t* waiting, size_t* peak) {
    size_t at = dump.find("  queue: ");
    return at != std::string::npos &&
           sscanf(dump.c_str() + at, "  queue: %zu report%*[s ]waiting for the worker, at most %zu",
                  waiting, peak) == 2;
}

// The buffer must have room for kRecordSize bytes. The mirror is opened without O_CREAT, so it has
// to exist beforehand, or the calls on it would fail early and make the floor look too fast.
void bareRecordUpdate(const std::string& file, const std::string& raw, int32_t type, void* record) {
    off_t offset = recordOffset(type);
    struct stat status;
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(fstat(fd, &status));
    lseek(fd, offset, SEEK_SET);
    benchmark::DoNotOptimize(read(fd, record, kRecordSize));
    // The read left the offset behind the record; without this second seek the write would land on
    // the next one.
    lseek(fd, offset, SEEK_SET);
    benchmark::DoNotOptimize(write(fd, record, kRecordSize));
    close(fd);
    int rawFd = open(raw.c_str(), O_RDWR | O_CLOEXEC);
    benchmark::DoNotOptimize(fstat(rawFd, &status));
    lseek(rawFd, offset, SEEK_SET);
    benchmark::DoNotOptimize(write(rawFd, record, kRecordSize));
    close(rawFd);
}

namespace {

// One log line of the store as the sink writes it for |message|.
std::string storeLine(const char* message) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[512];
    size_t length = formatStoreLine(line, sizeof(line), now, getpid(), gettid(), getuid(),
                                    ANDROID_LOG_INFO, "ZuDiagnoseService", message);
    return std::string(line, length);
}

}  // namespace

WorkerItemFloor::WorkerItemFloor(std::string file, std::string raw, const std::string& logPath)
    : mFile(std::move(file)),
      mRaw(std::move(raw)),
      mTaken(storeLine("threadLoop: get issue item...100")),
      mDestroyed(storeLine("~IssueItem: Destructor of IssueItem object, type id = 100")),
      mLogFd(open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {}

WorkerItemFloor::~WorkerItemFloor() {
    if (mLogFd >= 0) close(mLogFd);
}

void WorkerItemFloor::once() {
    IssueStorageItem record;
    benchmark::DoNotOptimize(write(mLogFd, mTaken.data(), mTaken.size()));
    bareRecordUpdate(mFile, mRaw, mType, &record);
    benchmark::DoNotOptimize(write(mLogFd, mDestroyed.data(), mDestroyed.size()));
    // Goes 1, 2, up to 150, then 150 % 150 + 1 = 1 again, so the type never becomes 0.
    mType = mType % 150 + 1;
    // A ring, as the log store is, so the file stays small.
    if ((mLines += 2) % 8192 == 0) benchmark::DoNotOptimize(ftruncate(mLogFd, 0));
}

ReportFloor::ReportFloor(int logFd)
    : mLogFd(logFd),
      mWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      mWatch(epoll_create1(EPOLL_CLOEXEC)) {
    // A wake-up write to a watched eventfd also runs the watcher's callback, as every
    // Looper::wake does.
    struct epoll_event readable = {};
    readable.events = EPOLLIN;
    if (mWake < 0 || mWatch < 0 || epoll_ctl(mWatch, EPOLL_CTL_ADD, mWake, &readable) != 0) {
        perror("ReportFloor: eventfd watched by epoll");
        abort();
    }
}

// mLogFd is not closed here: it belongs to the caller and must stay open as long as this object is
// used.
ReportFloor::~ReportFloor() {
    close(mWatch);
    close(mWake);
}

void ReportFloor::once() {
    static const char kDesc[] = "0123456789abcdef0123456789abcdef";
    // Held to the end of the function, so the allocations, the wake-up write and the frees all
    // count as part of the lock hold.
    std::lock_guard<std::mutex> guard(mLock);
    benchmark::DoNotOptimize(getBoolFeature(kDiagFeatureId));
    // Zeroed so that the log line gets an empty time text, not stray bytes, should localtime_r
    // fail.
    char now[kTimeTextSize] = {};
    time_t seconds = time(nullptr);
    struct tm local;
    if (localtime_r(&seconds, &local) != nullptr) {
        strftime(now, sizeof(now), "%Y-%m-%d %H:%M:%S", &local);
    }
    if (mLogFd < 0) {
        __android_log_print(ANDROID_LOG_INFO, "ZuDiagnoseService",
                            "%s: type = %d, issue_desc = %s, time_now = %s", "writeDiagData", 100,
                            kDesc, now);
    } else {
        char message[256];
        snprintf(message, sizeof(message), "%s: type = %d, issue_desc = %s, time_now = %s",
                 "writeDiagData", 100, kDesc, now);
        timespec at;
        clock_gettime(CLOCK_REALTIME, &at);
        char line[512];
        size_t length = formatStoreLine(line, sizeof(line), at, 123456, 123457, 1000,
                                        ANDROID_LOG_INFO, "ZuDiagnoseService", message);
        benchmark::DoNotOptimize(write(mLogFd, line, length));
        // A ring, as the log store is, so the file stays small.
        if (++mLines % 8192 == 0) benchmark::DoNotOptimize(ftruncate(mLogFd, 0));
    }
    auto* item = new char[48];
    auto* desc = new char[sizeof(kDesc)];
    memcpy(desc, kDesc, sizeof(kDesc));
    // Lets the pointer escape; a compiler may otherwise drop a new and delete pair whose memory is
    // not used.
    benchmark::DoNotOptimize(item);
    uint64_t one = 1;
    // Nobody reads the eventfd, so its counter just grows by one per call and it stays readable.
    benchmark::DoNotOptimize(write(mWake, &one, sizeof(one)));
    delete[] desc;
    delete[] item;
}

int64_t callFromThreads(int threads, steady_clock::duration duration,
                        const std::function<void()>& call) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&] {
            int64_t calls = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                call();
                ++calls;
            }
            // Each thread counts locally and adds its sum once, so the callers do not contend for
            // one counter while being measured.
            total += calls;
        });
    }
    std::this_thread::sleep_for(duration);
    stop = true;
    // A call under way when the flag is set still finishes and is counted, so the total is exact
    // and can be compared with stored counts. The run therefore lasts a little longer than the
    // duration; time it from outside when computing a rate.
    for (std::thread& caller : callers) caller.join();
    return total.load();
}

// Taken by value, so sorting leaves the caller's order alone. {3, 1, 2} gives 2 and {1, 2, 3, 4}
// gives 2.5; an empty list would index outside the vector.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double spread(const std::vector<double>& values) {
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    // Returns 0, which no real spread can be, when the smallest value is not positive and the
    // quotient would mean nothing.
    return *low > 0 ? *high / *low : 0;
}

int64_t storedCount(int32_t type) {
    auto image = std::make_unique<DiagImage>();
    std::string error;
    // Types count from 1 and records from 0, so the range is checked before the type is used as an
    // index.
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
        double waited = std::chrono::duration<double>(steady_clock::now() - start).count();
        // Tests for equality, so the expected number must be the full total for the type with
        // nobody still sending: a count that has gone past it runs into the limit. The count is
        // read before the limit is tested, so even a limit of 0 gets one look. Each look loads the
        // image again, which is what the poll interval keeps in check.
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
    // Assignment, so recording a label again replaces its earlier value.
    recordedRatios()[label] = {ratio, goal, higherIsBetter};
}

int runWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs,
                  const std::function<bool()>& check) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows; anything left over is reported and ends the
    // program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const RatioPair& pair : pairs) {
        auto measured = reporter.seconds().find(pair.measured);
        auto floor = reporter.seconds().find(pair.floor);
        // A pair is dropped quietly when either side did not run, for example because a filter
        // left it out. The names must match the printed ones exactly, arguments included.
        if (measured == reporter.seconds().end() || floor == reporter.seconds().end()) continue;
        // The kept figures are times, and a rate is one over a time, so for throughput the
        // quotient is turned over: 2 us measured against a 1 us floor is a rate ratio of 0.5.
        double ratio = pair.higherIsBetter ? floor->second / measured->second
                                           : measured->second / floor->second;
        printRatio(pair.measured + " / " + pair.floor, ratio, pair.goal, pair.higherIsBetter);
    }
    for (const auto& [label, recorded] : recordedRatios()) {
        printRatio(label, recorded.ratio, recorded.goal, recorded.higherIsBetter);
    }
    benchmark::Shutdown();
    // Comes after the printing, so the figures are seen even when the check fails. A missed goal
    // does not change the exit status; a failed check does.
    if (check && !check()) return 1;
    return 0;
}

}  // namespace bench
}  // namespace android
