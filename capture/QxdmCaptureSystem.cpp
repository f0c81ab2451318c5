// Binds the modem log capture's hooks to the steady clock, the property library and pthreads.
// Calls go through one process-wide table that qxdmCaptureSystem() returns by reference, so an
// assignment to it redirects later calls.
#define LOG_TAG "ZuDiagnoseService"

#include "capture/QxdmCaptureSystem.h"

#include <android-base/properties.h>
#include <cutils/properties.h>

namespace android {

namespace {

std::chrono::steady_clock::time_point realElapsedNow() { return std::chrono::steady_clock::now(); }

int realSetProperty(const char* key, const char* value) { return property_set(key, value); }

bool realWaitForProperty(const std::string& key, const std::string& expected,
                         std::chrono::milliseconds limit) {
    return base::WaitForProperty(key, expected, limit);
}

int realStartThread(pthread_t* thread, void* (*start)(void*), void* arg) {
    return pthread_create(thread, nullptr, start, arg);
}

QxdmCaptureSystem gQxdmCaptureSystem = {&realElapsedNow, &realSetProperty, &realWaitForProperty,
                                        &realStartThread};

}  // namespace

// Built anew, since gQxdmCaptureSystem may hold replaced hooks; both lists must name the same
// functions in the struct's order.
QxdmCaptureSystem realQxdmCaptureSystem() {
    return {&realElapsedNow, &realSetProperty, &realWaitForProperty, &realStartThread};
}

QxdmCaptureSystem& qxdmCaptureSystem() { return gQxdmCaptureSystem; }

}  // namespace android
