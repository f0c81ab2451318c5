// Sustained load on the real zudiagnosed (on a provisioned tmpfs root, with its default 4
// binder threads, as init starts it): 16 client threads call writeDiagData for 10 s
// ($ZU_LOAD_SECONDS) through the proxy. Reported: calls accepted and items stored per second
// during the load, the worker's time per item against the callers' time per accepted report,
// the queue's peak (from dumpsys), how long what was left queued at the end takes to drain,
// the daemon's CPU time per call, how much its resident memory grew, and the CPU time it uses
// idle for a second afterwards, and the stored rate against one over the floor of the worker's
// item (its fourteen bare calls, measured after the load in the same root's folders): how close
// the daemon runs to what one worker allows. Afterwards the record must hold exactly the
// reports sent.
// $ZUDIAGNOSED names another daemon program to measure (an installed one); the build's is the
// default.

#include <ZuDiagnoseService.h>
#include <binder/IServiceManager.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <chrono>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

using namespace android;
using std::chrono::steady_clock;

const char kDesc[] = "0123456789abcdef0123456789abcdef";  // 32 bytes
constexpr int32_t kType = 120;
constexpr int kClients = 16;
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kIdle = std::chrono::seconds(1);
constexpr double kPeakGoal = 1000;         // queued items
constexpr double kDrainGoalSeconds = 0.2;  // for what is left queued when the load stops
constexpr double kRssGoalBytes = 1 << 20;  // growth from the load's start to its end
// The worker must be faster than the callers by this much, so the queue cannot grow however
// long the load lasts.
constexpr double kWorkerShareGoal = 0.8;
// Stored over accepted during the load: what is short of 1 is what is still queued at its end
// (at most kQueueBound, 512 reports), which does not grow with the load's length; below 0.99
// the worker would be falling behind.
constexpr double kStoredGoal = 0.99;

std::string daemonProgram() {
    const char* named = getenv("ZUDIAGNOSED");
    return named != nullptr && named[0] != '\0' ? named : ZUDIAGNOSED_BIN;
}

double loadSeconds() {
    const char* text = getenv("ZU_LOAD_SECONDS");
    double seconds = text != nullptr ? strtod(text, nullptr) : 0;
    return seconds > 0 ? seconds : 10;
}

double secondsOf(steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Seconds per item of the worker's floor, on files of their own beside the daemon's (the same
// folders, so the same lookups); -1 when they cannot be made.
double workerFloorSeconds() {
    const std::string file = devicePath("/mnt/vendor/persist/ZuDiagnose/floor-data");
    const std::string raw = devicePath("/dev/block/bootdevice/by-name/floor-raw");
    for (const std::string& path : {file, raw}) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, 1 << 20) != 0) return -1;
        close(fd);
    }
    bench::WorkerItemFloor floor(file, raw, devicePath("/dev/floor.log"));
    if (!floor.ready()) return -1;
    constexpr int kItems = 20000;
    auto start = steady_clock::now();
    for (int i = 0; i < kItems; ++i) floor.once();
    return secondsOf(steady_clock::now() - start) / kItems;
}

struct Fixture {
    bench::ProvisionedRoot root;
    // Started as init starts it: its default 4 binder threads.
    bench::DaemonProcess daemon{daemonProgram(), {}};
    sp<IZuDiagnoseServer> service;
    int64_t sent = 0;
};

Fixture* gFixture = nullptr;

// |kClients| threads calling writeDiagData for |duration|; the calls accepted.
int64_t flood(steady_clock::duration duration) {
    int64_t accepted = bench::callFromThreads(kClients, duration, [] {
        if (gFixture->service->writeDiagData(kType, kDesc) != 0) abort();
    });
    gFixture->sent += accepted;
    return accepted;
}

void BM_SustainedLoad(benchmark::State& state) {
    if (gFixture->service == nullptr) {
        state.SkipWithError("no daemon");
        return;
    }
    const bench::DaemonProcess& daemon = gFixture->daemon;
    for (auto _ : state) {
        // Connections, log files and the allocator's arenas in place before memory is measured.
        flood(kWarmUp);
        if (bench::waitForStored(kType, gFixture->sent, 30) < 0) {
            state.SkipWithError("the warm-up's reports were not all stored");
            return;
        }
        const long long rssBefore = daemon.residentBytes();
        const double cpuBefore = daemon.cpuSeconds();
        const double workerBefore = daemon.workerBusySeconds();
        const int64_t storedBefore = bench::storedCount(kType);

        auto start = steady_clock::now();
        const int64_t accepted = flood(std::chrono::duration_cast<steady_clock::duration>(
            std::chrono::duration<double>(loadSeconds())));
        const double seconds = secondsOf(steady_clock::now() - start);
        const int64_t stored = bench::storedCount(kType) - storedBefore;
        const double workerSeconds = daemon.workerBusySeconds() - workerBefore;
        const double drain = bench::waitForStored(kType, gFixture->sent, 60);
        const double cpuSeconds = daemon.cpuSeconds() - cpuBefore;
        if (drain < 0) state.SkipWithError("the reports were not all stored");
        size_t waiting = 0, peak = 0;
        if (!bench::parseQueueLine(daemon.dumpsys(), &waiting, &peak)) {
            state.SkipWithError("dumpsys shows no queue line");
        }
        const long long rssGrowth = daemon.residentBytes() - rssBefore;
        // Idle, every thread of the daemon sleeps: no CPU time passes (after a moment for the
        // dump's and the last calls' ends).
        std::this_thread::sleep_for(kIdle);
        const double idleBefore = daemon.cpuSeconds();
        std::this_thread::sleep_for(kIdle);
        const double idleCpu = daemon.cpuSeconds() - idleBefore;
        const double floorPerItem = workerFloorSeconds();
        if (floorPerItem < 0) state.SkipWithError("the worker's floor could not run");
        state.SetIterationTime(seconds);

        const double acceptedRate = accepted / seconds, storedRate = stored / seconds;
        const double workerPerItem = stored > 0 ? workerSeconds / stored : 0;
        const double callerPerReport = seconds / accepted;
        state.counters["accepted_per_s"] = acceptedRate;
        state.counters["stored_per_s"] = storedRate;
        state.counters["worker_us_per_item"] = workerPerItem * 1e6;
        state.counters["caller_us_per_report"] = callerPerReport * 1e6;
        state.counters["daemon_cpu_us_per_call"] = cpuSeconds / accepted * 1e6;
        state.counters["peak_queue"] = static_cast<double>(peak);
        state.counters["drain_ms"] = drain * 1e3;
        state.counters["rss_growth_kib"] = static_cast<double>(rssGrowth) / 1024;
        bench::recordRatio("stored/s over accepted/s during the load", storedRate / acceptedRate,
                           kStoredGoal, true);
        bench::recordRatio("worker time per item / callers' time per accepted report",
                           workerPerItem / callerPerReport, kWorkerShareGoal, false);
        bench::recordRatio("peak queue / 1,000 items", peak / kPeakGoal, 1.0, false);
        bench::recordRatio("drain of what was left / 0.2 s", drain / kDrainGoalSeconds, 1.0, false);
        bench::recordRatio("resident memory growth / 1 MiB", rssGrowth / kRssGoalBytes, 1.0, false);
        bench::recordRatio("accepted calls per second", acceptedRate, 0, false);
        bench::recordRatio("idle daemon CPU us per second", idleCpu / secondsOf(kIdle) * 1e6, 0,
                           false);
        bench::recordRatio("daemon CPU us per call", cpuSeconds / accepted * 1e6, 0, false);
        state.counters["worker_floor_us_per_item"] = floorPerItem * 1e6;
        bench::recordRatio("stored/s during the load / one over the worker item's floor",
                           storedRate * floorPerItem, 0, false);
    }
}
BENCHMARK(BM_SustainedLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Fixture fixture;
    gFixture = &fixture;
    if (fixture.daemon.running()) {
        fixture.service = IZuDiagnoseServer::asInterface(
            defaultServiceManager()->checkService(String16("zudiagnose")));
    }
    return bench::runWithRatios(argc, argv, {}, [&] {
        return fixture.service != nullptr && bench::checkStored("the reports", kType, fixture.sent);
    });
}
