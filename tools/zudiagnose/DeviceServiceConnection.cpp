#include <binder/IServiceManager.h>
#include <stdio.h>

#include "ServiceConnection.h"

namespace zudiagnose {

android::sp<android::IBinder> connectToService(const char* operation, std::chrono::milliseconds) {
    // checkService, not getService: a service that is not running is said at once, not waited
    // for.
    android::sp<android::IBinder> binder =
        android::defaultServiceManager()->checkService(android::String16("zudiagnose"));
    if (binder == nullptr) {
        fprintf(stderr,
                "zudiagnose: %s: the service manager has no \"zudiagnose\": zudiagnosed is not "
                "running (getprop init.svc.zudiagnosed)\n",
                operation);
    }
    return binder;
}

const char* programSynopsis() { return "zudiagnose"; }

std::string hintRoot() { return ""; }

}  // namespace zudiagnose
