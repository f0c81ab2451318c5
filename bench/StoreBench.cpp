// The store's costs against their floors, on a device root in tmpfs (/dev/shm) so the disk does
// not blur them:
// - records stored per second through onIssueCome, against the bare system calls it must make:
//   open, fstat, seek, read, seek, write and close of the diagnose file and open, fstat, seek,
//   write and close of the raw mirror (goal: at least 0.9 of the floor's rate);
// - a start with an unchanged version (checkUpdate), against its bare calls: the property
//   read, the existence test, the length and status checks, and one read of the whole image,
//   with no write;
// - the worker's work for one item with the host log sink writing to the root's log store (its
//   two log lines, the record update, the item destroyed), against the fourteen bare system
//   calls that must make: the record's twelve and one write(2) for each log line, of the same
//   lengths (goal: at least 0.9 of the floor's rate).

#define LOG_TAG "ZuDiagnoseService"

#include <IssueItem.h>
#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <cutils/properties.h>
#include <fcntl.h>
#include <log/log.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/HostLog.h>
#include <zuhost/LogStoreLine.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "service/TypeLogLine.h"

namespace {

using android::DiagImage;
using android::IssueItem;
using android::IssueStorageItem;
using android::kImageSize;
using android::kRecordSize;
using android::recordOffset;

constexpr const char* kDiagFile = android::kDiagFilePath;
constexpr const char* kRawDevice = android::kRawDevicePath;

void discardLogger(const __android_logger_data*, const char*) {}

// A device root in tmpfs with a zero diagnose file owned as the service leaves it and a 1 MiB
// raw partition; removed at exit.
class TmpfsRoot {
public:
    TmpfsRoot() {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string dir = base + "/zudiagnose-store-bench-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) abort();
        mPath = dir;
        setenv("ZUDIAGNOSE_ROOT", mPath.c_str(), 1);
        std::filesystem::create_directories(mPath + "/mnt/vendor/persist/ZuDiagnose");
        std::filesystem::create_directories(mPath + "/dev/block/bootdevice/by-name");
        writeZeros(android::devicePath(kDiagFile), kImageSize);
        writeZeros(android::devicePath(kRawDevice), 1 << 20);
        chmod(android::devicePath(kDiagFile).c_str(), 0660);
        // Without root the start-up tries to hand the file over at every run, as on a device
        // whose service is not the system user.
        if (chown(android::devicePath(kDiagFile).c_str(), 1000, 1000) != 0) {
        }
        android::hostprops::setProperty("ro.build.version.ota", "BENCH.1");
    }
    ~TmpfsRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }

private:
    static void writeZeros(const std::string& path, size_t size) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<char> zeros(size, 0);
        if (fd < 0 || write(fd, zeros.data(), size) != static_cast<ssize_t>(size)) abort();
        close(fd);
    }
    std::string mPath;
};

TmpfsRoot& root() {
    static TmpfsRoot root;
    return root;
}

// The service without its start-up, so no worker competes for the file.
class BenchService : public android::ZuDiagnoseService {
public:
    void onFirstRef() override {}
};

android::sp<BenchService>& service() {
    static android::sp<BenchService> service(new BenchService());
    return service;
}

void BM_RecordFloor(benchmark::State& state) {
    root();
    std::string file = android::devicePath(kDiagFile);
    std::string raw = android::devicePath(kRawDevice);
    IssueStorageItem record;
    int32_t type = 1;
    for (auto _ : state) {
        android::bench::bareRecordUpdate(file, raw, type, &record);
        type = type % 150 + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFloor);

void BM_OnIssueCome(benchmark::State& state) {
    root();
    __android_log_set_logger(discardLogger);
    std::vector<IssueItem*> items;
    for (int32_t type = 1; type <= 150; ++type) {
        items.push_back(new IssueItem(type, "2026-12-23 10:00:00", true, "bench report", 1));
    }
    size_t next = 0;
    for (auto _ : state) {
        service()->onIssueCome(items[next]);
        next = (next + 1) % items.size();
    }
    state.SetItemsProcessed(state.iterations());
    for (IssueItem* item : items) delete item;
}
BENCHMARK(BM_OnIssueCome);

void BM_WorkerItemFloor(benchmark::State& state) {
    root();
    android::bench::WorkerItemFloor floor(android::devicePath(kDiagFile),
                                          android::devicePath(kRawDevice),
                                          android::devicePath("/dev/floor.log"));
    if (!floor.ready()) {
        state.SkipWithError("cannot open the floor's log file");
        return;
    }
    for (auto _ : state) floor.once();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorkerItemFloor);

// What the worker does with one item after taking it off the queue, logging for real.
void BM_WorkerItem(benchmark::State& state) {
    root();
    android::installHostLogSink(false);
    int32_t type = 1;
    for (auto _ : state) {
        auto* item = new IssueItem(type, "2026-12-23 10:00:00", true, "bench report", 1);
        android::logLineWithType(LOG_TAG, "threadLoop: get issue item...", item->mType);
        service()->onIssueCome(item);
        delete item;
        type = type % 150 + 1;
    }
    __android_log_set_logger(discardLogger);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorkerItem);

void BM_StartUnchangedFloor(benchmark::State& state) {
    root();
    __android_log_set_logger(discardLogger);
    service()->checkUpdate();  // the stored version now matches the property
    std::string file = android::devicePath(kDiagFile);
    std::string raw = android::devicePath(kRawDevice);
    auto image = std::make_unique<DiagImage>();
    for (auto _ : state) {
        char version[PROPERTY_VALUE_MAX];
        property_get("ro.build.version.ota", version, "");
        benchmark::DoNotOptimize(access(file.c_str(), F_OK));
        int probe = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(lseek(probe, 0, SEEK_END));
        struct stat status;
        benchmark::DoNotOptimize(stat(file.c_str(), &status));
        close(probe);
        int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        int rawFd = open(raw.c_str(), O_RDWR | O_CLOEXEC);
        lseek(fd, 0, SEEK_SET);
        benchmark::DoNotOptimize(read(fd, image.get(), kImageSize));
        __android_log_print(ANDROID_LOG_WARN, "ZuDiagnoseService",
                            "%s: current version: %s, last version: %s", "checkUpdate", version,
                            image->header.CurrentVersion);
        close(rawFd);
        close(fd);
    }
}
BENCHMARK(BM_StartUnchangedFloor);

void BM_CheckUpdateUnchanged(benchmark::State& state) {
    root();
    __android_log_set_logger(discardLogger);
    service()->checkUpdate();
    for (auto _ : state) service()->checkUpdate();
}
BENCHMARK(BM_CheckUpdateUnchanged);

}  // namespace

int main(int argc, char** argv) {
    int status = android::bench::runWithRatios(
        argc, argv,
        {{"BM_OnIssueCome", "BM_RecordFloor", 0.9, true},
         {"BM_WorkerItem", "BM_WorkerItemFloor", 0.9, true},
         {"BM_CheckUpdateUnchanged", "BM_StartUnchangedFloor", 0, false}});
    service().clear();
    return status;
}
