// The caller's cost of one report (writeDiagData with a 32-byte description) in the service's
// own process, against its floor (ReportFloor): one lock and unlock, the feature switch read,
// the time text, one formatted log line to a logger that discards it, two allocations and one
// eventfd write. The service runs whole, on a
// provisioned tmpfs root, its worker storing every report; at the end the record must hold
// exactly the number of reports made. And the heap one queued report holds while it waits
// for the worker, with an empty description, against the 96 bytes it may take.

#include <IssueItem.h>
#include <IssueQueue.h>
#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include "BenchSupport.h"

namespace {

void discardLogger(const __android_logger_data*, const char*) {}

const char kDesc[] = "0123456789abcdef0123456789abcdef";  // 32 bytes
static_assert(sizeof(kDesc) == 33);
constexpr int32_t kType = 100;

int64_t gReports = 0;  // made by BM_WriteDiagData

void BM_Floor(benchmark::State& state) {
    android::bench::ReportFloor floor;
    for (auto _ : state) floor.once();
}
BENCHMARK(BM_Floor);

android::sp<android::ZuDiagnoseService>& service() {
    static android::sp<android::ZuDiagnoseService> service(new android::ZuDiagnoseService());
    return service;
}

// The queue holds at most kQueueBound reports before a caller waits for the worker; so every
// stretch of half that many reports is followed by an untimed wait until the worker has stored
// them, and only the caller's own cost is timed.
void BM_WriteDiagData(benchmark::State& state) {
    android::ZuDiagnoseService* reports = service().get();
    constexpr int64_t kStretch = android::kQueueBound / 2;
    int64_t inStretch = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reports->writeDiagData(kType, kDesc));
        ++gReports;
        if (++inStretch == kStretch) {
            state.PauseTiming();
            if (android::bench::waitForStored(kType, gReports, 10) < 0) {
                state.SkipWithError("the reports were not all stored");
            }
            inStretch = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_WriteDiagData);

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
    return android::bench::runWithRatios(
        argc, argv, {{"BM_WriteDiagData", "BM_Floor", 1.5, false}},
        [] { return android::bench::checkStored("writeDiagData", kType, gReports); });
}
