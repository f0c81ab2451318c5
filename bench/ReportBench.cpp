// The caller's cost of one report (writeDiagData with a 32-byte description) in the service's
// own process, against its floor (ReportFloor): one lock and unlock, the feature switch read,
// the time text, one formatted log line to a logger that discards it, two allocations and one
// eventfd write, in interleaved rounds of 1,024 calls of each, both while the worker stores.
// The service runs whole, on a provisioned tmpfs root, its worker storing every report; at the
// end the record must hold exactly the number of reports made. And the heap one queued report holds
// while it waits for the worker, with an empty description, against the 96 bytes it may take.

#include <IssueItem.h>
#include <IssueQueue.h>
#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "BenchSupport.h"

namespace {

void discardLogger(const __android_logger_data*, const char*) {}

const char kDesc[] = "0123456789abcdef0123456789abcdef";  // 32 bytes
static_assert(sizeof(kDesc) == 33);
constexpr int32_t kType = 100;

int64_t gReports = 0;  // made by BM_WriteDiagData

android::sp<android::ZuDiagnoseService>& service() {
    static android::sp<android::ZuDiagnoseService> service(new android::ZuDiagnoseService());
    return service;
}

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
// The queue holds at most kQueueBound reports before a caller waits for the worker, so the
// calls come in stretches of half that many, each followed by an untimed wait until the worker
// has stored them: only the caller's own cost is timed. Four stretches make a round.
constexpr int64_t kStretch = android::kQueueBound / 2;
constexpr int kStretchesPerRound = 4;

// Reports one stretch, the worker storing as the calls go on; its seconds.
double reportStretch() {
    android::ZuDiagnoseService* reports = service().get();
    auto start = Clock::now();
    for (int64_t i = 0; i < kStretch; ++i) {
        benchmark::DoNotOptimize(reports->writeDiagData(kType, kDesc));
        ++gReports;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void waitForWorker(benchmark::State& state) {
    if (android::bench::waitForStored(kType, gReports, 10, std::chrono::microseconds(50)) < 0) {
        state.SkipWithError("the reports were not all stored");
    }
}

// Rounds of real reports and of their floor (ReportFloor), which goes first alternating. A
// real stretch runs while the worker stores it, on another CPU or the same; so that the floor
// meets the same CPUs, each floor stretch runs while the worker stores a stretch of reports
// queued just before it, untimed. The median of the rounds' ratios is reported.
void BM_WriteDiagData(benchmark::State& state) {
    android::bench::ReportFloor floor;
    std::vector<double> perCall, floorPerCall, ratios;
    for (auto _ : state) {
        double seconds[2] = {};
        for (int k = 0; k < 2; ++k) {
            const bool real = (ratios.size() + k) % 2 == 0;
            for (int stretch = 0; stretch < kStretchesPerRound; ++stretch) {
                if (real) {
                    seconds[0] += reportStretch();
                } else {
                    reportStretch();
                    auto start = Clock::now();
                    for (int64_t i = 0; i < kStretch; ++i) floor.once();
                    seconds[1] += std::chrono::duration<double>(Clock::now() - start).count();
                }
                waitForWorker(state);
            }
        }
        const double calls = double(kStretch * kStretchesPerRound);
        state.SetIterationTime(seconds[0] / calls);
        perCall.push_back(seconds[0] / calls);
        floorPerCall.push_back(seconds[1] / calls);
        ratios.push_back(seconds[0] / seconds[1]);
    }
    state.counters["report_ns"] = android::bench::median(perCall) * 1e9;
    state.counters["floor_ns"] = android::bench::median(floorPerCall) * 1e9;
    state.counters["ratio_spread"] = android::bench::spread(ratios);
    android::bench::recordRatio("in-process report / its floor, the worker storing",
                                android::bench::median(ratios), 1.5, false);
}
BENCHMARK(BM_WriteDiagData)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kNanosecond);

// Items queued as a report queues them (the time text, an empty description), measured by the
// heap in use before and after; released at the end of each iteration.
void BM_QueuedItemMemory(benchmark::State& state) {
    constexpr int kItems = 10000;
    double bytesPerItem = 0;
    for (auto _ : state) {
        android::IssueQueue queue;
        size_t before = mallinfo2().uordblks;
        for (int i = 0; i < kItems; ++i) {
            queue.queue(new android::IssueItem(kType, "2026-12-23 10:00:00", true, "", 1));
        }
        bytesPerItem = static_cast<double>(mallinfo2().uordblks - before) / kItems;
        while (android::IssueItem* item = queue.dequeue()) delete item;
    }
    state.counters["bytes_per_item"] = bytesPerItem;
    android::bench::recordRatio("heap of one queued item / 96 bytes", bytesPerItem / 96, 1.0,
                                false);
}
BENCHMARK(BM_QueuedItemMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    android::bench::ProvisionedRoot root;
    __android_log_set_logger(discardLogger);
    service();  // started, its worker waiting, before the benchmarks run
    return android::bench::runWithRatios(argc, argv, {}, [] {
        return android::bench::checkStored("writeDiagData", kType, gReports);
    });
}
