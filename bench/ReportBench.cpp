// The caller's cost of one report (writeDiagData with a 32-byte description) in the service's
// own process, against its floor: one lock and unlock, two allocations, one eventfd wake-up
// and one formatted log line to a logger that discards it. The service runs whole, on a
// provisioned tmpfs root, its worker storing every report; at the end the record must hold
// exactly the number of reports made. And the heap one queued report holds while it waits
// for the worker, with an empty description, against the 96 bytes it may take.

#include <IssueItem.h>
#include <IssueQueue.h>
#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <malloc.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

#include "BenchSupport.h"

namespace {

void discardLogger(const __android_logger_data*, const char*) {}

const char kDesc[] = "0123456789abcdef0123456789abcdef";  // 32 bytes
static_assert(sizeof(kDesc) == 33);
constexpr int32_t kType = 100;

int64_t gReports = 0;  // made by BM_WriteDiagData

void BM_Floor(benchmark::State& state) {
    std::mutex lock;
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(lock);
        auto* item = new char[40];
        auto* desc = new char[sizeof(kDesc)];
        memcpy(desc, kDesc, sizeof(kDesc));
        __android_log_print(ANDROID_LOG_INFO, "ZuDiagnoseService",
                            "%s: type = %d, issue_desc = %s, time_now = %s", "writeDiagData", 1,
                            desc, "2026-12-23 10:00:00");
        uint64_t one = 1;
        ssize_t ignored = write(wake, &one, sizeof(one));
        (void)ignored;
        benchmark::DoNotOptimize(item);
        delete[] desc;
        delete[] item;
    }
    close(wake);
}
BENCHMARK(BM_Floor);

android::sp<android::ZuDiagnoseService>& service() {
    static android::sp<android::ZuDiagnoseService> service(new android::ZuDiagnoseService());
    return service;
}

void BM_WriteDiagData(benchmark::State& state) {
    android::ZuDiagnoseService* reports = service().get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(reports->writeDiagData(kType, kDesc));
    }
    gReports += static_cast<int64_t>(state.iterations());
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
