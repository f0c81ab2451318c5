#define LOG_TAG "ZuDiagnoseService"

#include "capture/CaptureSystem.h"

#include <utils/Timers.h>

namespace android {

namespace {

int64_t realRealtimeNow() { return systemTime(SYSTEM_TIME_REALTIME); }

int realQueryFileSystem(const char* path, struct statfs* out) { return statfs(path, out); }

CaptureSystem gCaptureSystem = {&realRealtimeNow, &realQueryFileSystem};

}  // namespace

CaptureSystem realCaptureSystem() { return {&realRealtimeNow, &realQueryFileSystem}; }

CaptureSystem& captureSystem() { return gCaptureSystem; }

}  // namespace android
