// Supplies the default clock, free-space query and time limits, and holds the one process-wide set
// that callers read or replace by reference.
#define LOG_TAG "ZuDiagnoseService"

#include "capture/CaptureSystem.h"

#include <android-base/parseint.h>
#include <stdlib.h>
#include <utils/Timers.h>

namespace android {

namespace {

using std::chrono::milliseconds;

int64_t realRealtimeNow() { return systemTime(SYSTEM_TIME_REALTIME); }

int realQueryFileSystem(const char* path, struct statfs* out) { return statfs(path, out); }

// The limits come from their member initialiser, so the environment is read during static
// initialisation and a later change does not reach this set.
CaptureSystem gCaptureSystem = {&realRealtimeNow, &realQueryFileSystem};

}  // namespace

CaptureLimits defaultCaptureLimits() {
    int64_t knob = 0;
    const char* text = getenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS");
    // The minimum of 1 rejects "0" and negative numbers, which leaves the defaults; "500" makes
    // each limit 500 ms.
    if (text != nullptr && android::base::ParseInt(text, &knob, int64_t{1})) {
        return {milliseconds(knob), milliseconds(knob), milliseconds(knob)};
    }
    return {std::chrono::seconds(20), std::chrono::seconds(60), std::chrono::seconds(60)};
}

CaptureSystem realCaptureSystem() { return {&realRealtimeNow, &realQueryFileSystem}; }

CaptureSystem& captureSystem() { return gCaptureSystem; }

}  // namespace android
