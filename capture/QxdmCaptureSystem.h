// The platform calls of the modem log capture that take time or can fail, behind one small seam
// so tests can move the capture timer's clock, watch every property write in order, answer the
// copy waits at once and make the timer's thread fail to start.
//
// Not part of the library's public API. A test replaces the hooks before it makes requests and
// restores them once the capture timer is idle; the hooks are read on binder threads and on the
// timer's thread, so a replaced hook must be safe on any thread.
#pragma once

#include <pthread.h>

#include <chrono>
#include <string>

namespace android {

struct QxdmCaptureSystem {
    // The capture timer's clock: elapsed time that is never set back (the steady clock).
    std::chrono::steady_clock::time_point (*elapsedNow)();
    // property_set(3) of the platform's property library.
    int (*setProperty)(const char* key, const char* value);
    // android::base::WaitForProperty: true when |key| held |expected| within |limit|.
    bool (*waitForProperty)(const std::string& key, const std::string& expected,
                            std::chrono::milliseconds limit);
    // pthread_create(3), with which the capture timer starts its thread.
    int (*startThread)(pthread_t* thread, void* (*start)(void*), void* arg);
};

// The hooks in force; the real platform calls unless a test replaced them.
QxdmCaptureSystem& qxdmCaptureSystem();

// The real hooks, for restoring them.
QxdmCaptureSystem realQxdmCaptureSystem();

}  // namespace android
