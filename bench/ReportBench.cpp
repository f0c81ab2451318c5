// The caller's cost of one report (writeDiagData with a 32-byte description) against its floor:
// one lock and unlock, two allocations, one eventfd wake-up and one formatted log line to a
// logger that discards it.

#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <mutex>

#include "BenchSupport.h"

namespace {

using android::bench::BenchRoot;

void discardLogger(const __android_logger_data*, const char*) {}

const char kDesc[] = "0123456789abcdef0123456789abcdef";  // 32 bytes
static_assert(sizeof(kDesc) == 33);

BenchRoot& root() {
    static BenchRoot root;
    return root;
}

void BM_Floor(benchmark::State& state) {
    root();
    __android_log_set_logger(discardLogger);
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

void BM_WriteDiagData(benchmark::State& state) {
    root();
    __android_log_set_logger(discardLogger);
    android::hostprops::setProperty("persist.vendor.zuf.feature.71", "1");
    static android::sp<android::ZuDiagnoseService> service(new android::ZuDiagnoseService());
    for (auto _ : state) {
        benchmark::DoNotOptimize(service->writeDiagData(1, kDesc));
    }
}
BENCHMARK(BM_WriteDiagData);

}  // namespace

int main(int argc, char** argv) {
    return android::bench::runWithRatios(argc, argv,
                                         {{"BM_WriteDiagData", "BM_Floor", 1.5, false}});
}
