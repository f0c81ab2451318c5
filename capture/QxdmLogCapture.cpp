#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <cutils/properties.h>
#include <log/log.h>
#include <string.h>

#include "capture/CaptureTimer.h"
#include "capture/QxdmCapture.h"
#include "capture/QxdmLogType.h"
#include "service/CommonFrame.h"

namespace android {

namespace {

constexpr const char* kOperation = "saveQxdmLog";

// Only the exact value "yes" means running; unset reads as "no".
bool captureRunning() {
    char value[PROPERTY_VALUE_MAX];
    property_get(kQxdmRunningProperty, value, "no");
    return strcmp(value, "yes") == 0;
}

// The modem logger's and the copy services' settings, in the order they expect them.
void writeCaptureSettings(const char* mask) {
    setCaptureProperty(kQxdmRunningProperty, "yes");
    setCaptureProperty("persist.vendor.diag.max.num", "2");
    setCaptureProperty("persist.vendor.diag.max.size", "50");
    setCaptureProperty("vendor.zudiagnose.qxdm.mask", mask);
    setCaptureProperty("persist.vendor.qxdm.copymask", "1");
}

}  // namespace

int32_t ZuDiagnoseService::saveQxdmLog(int32_t type, const char* mask) {
    CommonFrame frame(mLock);
    return frame.featureOn() ? saveQxdmLogLocked(type, mask) : 0;
}

int32_t ZuDiagnoseService::saveQxdmLogLocked(int32_t type, const char* mask) {
    ALOGI("%s: trying to catch qxdm log for type = %d", kOperation, type);
    int32_t status = 0;
    if (!admitCaptureLocked(kOperation, mQxdmLogTimes, type, true, &status)) return status;
    if (captureRunning()) {
        ALOGW("%s: type = %d, qxdm log is running, return directly", kOperation, type);
        return 0;
    }
    // A caller without a mask gets the empty one rather than a crash.
    writeCaptureSettings(mask != nullptr ? mask : "");
    setQxdmLogTypeLocked(mLock, type);
    // The timer is armed before the logger starts, so the capture's time runs from just before.
    if (captureTimer().arm(kQxdmCaptureDelay, &timer_func)) {
        ALOGI("setitimer success");
    } else {
        ALOGE("setitimer failed");
    }
    // Started even without a timer: the capture then stays running until someone clears the flag.
    setCaptureProperty("ctl.start", "diag_mdlog_system_start");
    return 0;
}

}  // namespace android
