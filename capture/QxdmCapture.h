// The modem diagnostic (QXDM) log capture. saveQxdmLog starts a capture of kQxdmCaptureDelay
// and arms the process-wide capture timer; timer_func, run by the timer on expiry, stops the
// modem logger and drives the two copy services, waiting at most kQxdmCopyWaitLimit for each.
// "persist.sys.qxdm" reads "yes" while a capture runs or finishes.
//
// Not part of the library's public API.
#pragma once

#include <chrono>

#include "service/OsSeam.h"

namespace android {

constexpr const char* kQxdmRunningProperty = "persist.sys.qxdm";
constexpr std::chrono::milliseconds kQxdmCaptureDelay{30000};
constexpr std::chrono::milliseconds kQxdmCopyWaitLimit{15000};

// Every property write of the capture. As on the device, a failed write is not detected: the
// next step runs regardless.
inline void setCaptureProperty(const char* key, const char* value) {
    osSeam().setProperty(key, value);
}

// The finishing sequence of a capture: runs every step in order, never stops early, never
// retries. Run on the capture timer's thread; never call it with mLock held.
void timer_func();

}  // namespace android
