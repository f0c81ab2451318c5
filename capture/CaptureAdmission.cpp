#define LOG_TAG "ZuDiagnoseService"

#include "capture/CaptureAdmission.h"

#include <ZuDiagnoseService.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <log/log.h>
#include <string.h>

#include "service/OsSeam.h"

namespace android {

namespace {

constexpr const char* kCaptureFileSystemPath = "/data";
constexpr uint64_t kCaptureMinFreeBytes = 4294967296ULL;  // 2^32: "4 GB" in the messages
constexpr int32_t kCaptureMinIntervalMs = 60000;
constexpr int64_t kNanosPerMilli = 1000000;

bool isQxdm(const char* operation) { return strcmp(operation, "saveQxdmLog") == 0; }

}  // namespace

bool admitCapture(const char* operation, std::map<int32_t, int64_t>& times, int32_t type,
                  int32_t* status) {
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

    auto entry = times.find(type);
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
    if (interval < kCaptureMinIntervalMs && interval != 0) {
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
                                           int32_t type, int32_t* status) {
    return admitCapture(operation, times, type, status);
}

}  // namespace android
