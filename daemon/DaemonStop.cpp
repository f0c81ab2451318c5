#define LOG_TAG "zudiagnosed"

#include "DaemonStop.h"

#include <log/log.h>
#include <unistd.h>

#include "DaemonSignals.h"

namespace zudiagnosed {

void endWithTheWorker(android::ZuDiagnoseService& service,
                      std::chrono::steady_clock::time_point signalledAt) {
    ALOGI("zudiagnosed: waiting for the worker to store what was accepted");
    expectWorkerAbort();
    service.requestExit();
    service.getLooper()->wake();
    reapUntil(signalledAt + kStopLimit);
    ALOGE("zudiagnosed: the worker did not end within %lld ms; exiting",
          static_cast<long long>(kStopLimit.count()));
    _exit(1);
}

}  // namespace zudiagnosed
