#define LOG_TAG "ZuDiagnoseService"

#include <log/log.h>

#include <string>

#include "capture/QxdmCapture.h"
#include "capture/QxdmLogType.h"
#include "service/OsSeam.h"

namespace android {

namespace {

constexpr const char* kFirstCopyProperty = "persist.vendor.qxdm.copylog";
constexpr const char* kSecondCopyTypeProperty = "vendor.copy.qxdm.log";
constexpr const char* kSecondCopyStatusProperty = "vendor.copy.qxdmlog.status";

bool waitForProperty(const char* key, const char* expected) {
    return osSeam().waitForProperty(key, expected, kQxdmCopyWaitLimit);
}

void stopModemLogger() {
    ALOGI("begin kill diag_mdlog service");
    setCaptureProperty("ctl.start", "diag_mdlog_system_stop");
}

// The copy service answers "1" with the copy and then "0".
void copyToOemLog() {
    ALOGI("begin copy qxdm log from /data/vendor/diag_logs to /sdcard/oem_log/diag_logs");
    setCaptureProperty(kFirstCopyProperty, "1");
    if (!waitForProperty(kFirstCopyProperty, "0")) {
        ALOGW("copy qxdm log to /sdcard/oem_log/diag_logs failed");
    }
    ALOGI("finish to copy qxdm log to /sdcard/oem_log/diag_logs");
}

// "copy_qxdm_log" sets the status to "done"; it is emptied first so that only a "done" written
// for this copy ends the wait.
void copyToZudiagnose() {
    const std::string type = copyQxdmLogType();
    setCaptureProperty(kSecondCopyTypeProperty, type.c_str());
    setCaptureProperty(kSecondCopyStatusProperty, "");
    ALOGI("begin copy qxdm log from /sdcard/oem_log/diag_logs to /sdcard/zudiagnose/qxdm_logs");
    setCaptureProperty("ctl.start", "copy_qxdm_log");
    if (!waitForProperty(kSecondCopyStatusProperty, "done")) {
        ALOGW("copy qxdm log to /sdcard/zudiagnose/qxdm_logs failed");
    }
    ALOGI(
        "finish to copy qxdm log from /sdcard/oem_log/diag_logs to "
        "/sdcard/zudiagnose/qxdm_logs");
}

}  // namespace

void timer_func() {
    stopModemLogger();
    copyToOemLog();
    copyToZudiagnose();
    setCaptureProperty(kQxdmRunningProperty, "no");
    // Read afresh: a later request may have re-armed the capture meanwhile.
    const std::string type = copyQxdmLogType();
    ALOGI("%s: catch qxdm log for type = %s successfully", "timer_func", type.c_str());
}

}  // namespace android
