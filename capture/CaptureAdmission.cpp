#define LOG_TAG "ZuDiagnoseService"

#include "capture/CaptureAdmission.h"

#include <ZuDiagnoseService.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <log/log.h>
#include <string.h>

#include "capture/CaptureChildren.h"
#include "service/OsSeam.h"

namespace android {

namespace {

constexpr const char* kCaptureFileSystemPath = "/data";
constexpr uint64_t kCaptureMinFreeBytes = 4294967296ULL;  // 2^32: "4 GB" in the messages
constexpr int32_t kCaptureMinIntervalMs = 60000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kWindowNanos = kCaptureMinIntervalMs * kNanosPerMilli;
// Up to this many types the map keeps every entry, as it always did; beyond it (more types than
// the diagnose file holds) entries whose window has passed are dropped, so distinct types asked
// for cannot grow it without bound. A dropped type is admitted next time as it would have been.
constexpr size_t kTimesKeptWhole = 256;

bool isQxdm(const char* operation) { return strcmp(operation, "saveQxdmLog") == 0; }

// Whether a request d = now - last nanoseconds after the last one is admitted: the interval in
// whole milliseconds, truncated toward zero, is 0 or at least the window.
bool intervalAdmits(int64_t d) {
    const int64_t interval = d / kNanosPerMilli;
    return interval == 0 || interval >= kCaptureMinIntervalMs;
}

void dropPassedWindows(std::map<int32_t, int64_t>& times, int64_t now) {
    for (auto entry = times.begin(); entry != times.end();) {
        entry = now - entry->second >= kWindowNanos ? times.erase(entry) : std::next(entry);
    }
}

}  // namespace

bool admitCapture(const char* operation, std::map<int32_t, int64_t>& times, int32_t type,
                  bool roomForChild, int32_t* status) {
    // One reading, taken before the query, serves as the stored time and for the interval.
    const int64_t now = osSeam().realtimeNow();

    struct statfs fs;
    if (osSeam().queryFileSystem(environment::devicePath(kCaptureFileSystemPath).c_str(), &fs) !=
        0) {
        ALOGW("%s: can't statfs /data: %s", operation, strerror(errno));
        *status = -1;
        return false;
    }
    const uint64_t freeBytes = static_cast<uint64_t>(fs.f_bsize) * fs.f_bavail;
    ALOGI("%s: statfs f_bavail = %llu, f_bfree = %llu, free_fs_bytes = %llu", operation,
          static_cast<unsigned long long>(fs.f_bavail), static_cast<unsigned long long>(fs.f_bfree),
          static_cast<unsigned long long>(freeBytes));
    if (freeBytes < kCaptureMinFreeBytes) {
        if (isQxdm(operation)) {
            ALOGW("%s: data's available space is less than 4 GB, not allow to save qxdm Log",
                  operation);
        } else {
            ALOGW("%s: data's available space is less than 4 GB, not allow to save Diag Log",
                  operation);
        }
        *status = -1;
        return false;
    }

    if (times.size() > kTimesKeptWhole) dropPassedWindows(times, now);
    auto entry = times.find(type);
    // Refused as a failed start is, before the type's entry is added or moved on.
    if (!roomForChild && (entry == times.end() || intervalAdmits(now - entry->second))) {
        ALOGW("%s: type = %d, %d capture children still run or wait, don't save log", operation,
              type, kCaptureChildrenAlive);
        *status = -1;
        return false;
    }
    if (entry == times.end()) {
        if (isQxdm(operation)) {
            ALOGI("%s: type = %d is the first time to save qxdm log", operation, type);
        } else {
            ALOGI("%s: type = %d is the first time to save log", operation, type);
        }
        entry = times.emplace(type, now).first;
    }
    // The stored time moves on with every request that gets this far, admitted or not.
    const int64_t last = entry->second;
    entry->second = now;

    // Whole milliseconds, truncated toward zero; negative when the clock was set back.
    const int64_t interval = (now - last) / kNanosPerMilli;
    if (!intervalAdmits(now - last)) {
        if (isQxdm(operation)) {
            ALOGW(
                "%s: type = %d catch qxdm log too frequently, interval time = %lld(< %d ms), "
                "don't save qxdm log",
                operation, type, static_cast<long long>(interval), kCaptureMinIntervalMs);
        } else {
            ALOGW(
                "%s: issue %d happens too frequently, interval time = %lld(< %d ms), don't "
                "save log",
                operation, type, static_cast<long long>(interval), kCaptureMinIntervalMs);
        }
        *status = 0;
        return false;
    }
    return true;
}

bool ZuDiagnoseService::admitCaptureLocked(const char* operation, std::map<int32_t, int64_t>& times,
                                           int32_t type, bool roomForChild, int32_t* status) {
    return admitCapture(operation, times, type, roomForChild, status);
}

}  // namespace android
