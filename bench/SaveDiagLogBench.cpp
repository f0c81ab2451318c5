// The caller's time of saveDiagLog (admission and fork, under mLock) in a service process that
// holds 200 MB of touched memory, against its floor: a bare fork of the same process, measured
// in the same run, each iteration timing both, which of them goes first alternating. Reported as
// the counter "ratio_to_floor" (saveDiagLog time / bare fork time).
//
// The clock and the free-space query go through the capture seam (every request a minute after
// the last, /data roomy), so each request is admitted. Children are reaped outside the timed
// part; their work (the logcat runs) is not the caller's time.

#include <ZuDiagnoseService.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/HostLog.h>
#include <zuhost/PropertyStore.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "service/OsSeam.h"

namespace android {
namespace {

constexpr size_t kHeldBytes = 200u << 20;
constexpr int64_t kMinute = 60LL * 1000000000LL;

int64_t gNow = 1700000000LL * 1000000000LL;
int64_t advancingNow() { return gNow += kMinute; }
int roomyData(const char*, struct statfs* out) {
    memset(out, 0, sizeof(*out));
    out->f_bsize = 4096;
    out->f_bavail = out->f_bfree = 1 << 21;
    return 0;
}

class BenchService : public ZuDiagnoseService {
public:
    void onFirstRef() override {}  // only the capture is measured
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reap(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void BM_SaveDiagLogAgainstBareFork(benchmark::State& state) {
    sp<BenchService> service = new BenchService();
    double captureSeconds = 0;
    double forkSeconds = 0;
    bool captureFirst = true;
    for (auto _ : state) {
        // Which of the two forks goes first alternates, so neither always finds the other's
        // copied pages or warmed caches.
        double capture = 0;
        double bare = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == captureFirst) {
                auto start = std::chrono::steady_clock::now();
                int32_t status = service->saveDiagLog(12);
                capture = secondsSince(start);
                if (status != 0) state.SkipWithError("saveDiagLog was refused");
                reap(-1);
            } else {
                auto start = std::chrono::steady_clock::now();
                pid_t pid = fork();
                if (pid == 0) _exit(0);
                bare = secondsSince(start);
                reap(pid);
            }
        }
        captureFirst = !captureFirst;
        state.SetIterationTime(capture);
        captureSeconds += capture;
        forkSeconds += bare;
    }
    state.counters["floor_us"] =
        benchmark::Counter(forkSeconds * 1e6 / static_cast<double>(state.iterations()));
    double ratio = forkSeconds > 0 ? captureSeconds / forkSeconds : 0;
    state.counters["ratio_to_floor"] = benchmark::Counter(ratio);
    bench::recordRatio("saveDiagLog / bare fork", ratio, 0, false);
}
BENCHMARK(BM_SaveDiagLogAgainstBareFork)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace android

int main(int argc, char** argv) {
    android::bench::BenchRoot root;
    std::filesystem::create_directories(root.path() + "/data");
    std::filesystem::create_directories(root.path() + "/dev/log");
    std::filesystem::create_directories(root.path() + "/system/bin");
    // A device logcat that prints nothing, so the children end quickly.
    const std::string logcat = root.path() + "/system/bin/logcat";
    FILE* script = fopen(logcat.c_str(), "w");
    if (script == nullptr) return 1;
    fputs("#!/bin/sh\n", script);
    fclose(script);
    chmod(logcat.c_str(), 0755);
    android::installHostLogSink(false);
    if (android::hostprops::setProperty("persist.vendor.zuf.feature.71", "1") !=
        android::hostprops::SetResult::Ok) {
        return 1;
    }
    android::OsSeam os = android::realOsSeam();
    os.realtimeNow = &android::advancingNow;
    os.queryFileSystem = &android::roomyData;
    const android::ScopedOsSeam seam(os);

    // The service process's memory: every page touched, so fork has page tables to copy.
    std::vector<char> held(android::kHeldBytes);
    memset(held.data(), 1, held.size());
    benchmark::DoNotOptimize(held.data());

    return android::bench::runWithRatios(argc, argv, {});
}
