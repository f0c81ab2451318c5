/*
 * Finds the daemon's binder for the host build of the tool, which reaches it through a socket
 * under the device root, and explains on standard error why none was found.
 */
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zuhost/DeviceRoot.h>

#include "ServiceConnection.h"

namespace zudiagnose {

namespace {

constexpr const char* kServiceName = "zudiagnose";

}  // namespace

android::sp<android::IBinder> connectToService(const char* operation,
                                               std::chrono::milliseconds callLimit) {
    // Set before the lookup, so that connecting to the daemon is bound by the limit too.
    android::ProcessState::self()->setCallTimeout(static_cast<int>(callLimit.count()));
    android::sp<android::IBinder> binder =
        android::defaultServiceManager()->checkService(android::String16(kServiceName));
    if (binder != nullptr) return binder;
    // Saved at once, because deviceRoot() and the calls after it may change errno, and the choice
    // of message depends on it.
    int error = errno;
    std::string root = android::deviceRoot();
    if (error == EAGAIN) {
        // A connect that timed out: a daemon listens but took no call in time (it is full).
        fprintf(stderr,
                "zudiagnose: %s: the daemon did not answer within %s (connecting to "
                "%s/dev/socket/%s)\n",
                operation, callLimitText(callLimit).c_str(), root.c_str(), kServiceName);
    } else {
        fprintf(stderr, "zudiagnose: no daemon serves \"%s\" at %s/dev/socket/%s: %s\n",
                kServiceName, root.c_str(), kServiceName, strerror(error));
    }
    return nullptr;
}

const char* programSynopsis() { return "zudiagnose [--root DIR]"; }

std::string hintRoot() { return android::deviceRoot(); }

}  // namespace zudiagnose
