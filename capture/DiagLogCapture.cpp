#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <libgen.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "capture/CaptureTypeLock.h"
#include "capture/DiagLogTables.h"
#include "service/CommonFrame.h"

namespace android {

int32_t ZuDiagnoseService::saveDiagLog(int32_t type) {
    return inCommonFrame([&] { return saveDiagLogLocked(type); });
}

// mLock is held through the fork, so the admission and the fork are one step for every other
// operation. The child is never waited for here: the hosting process reaps it.
int32_t ZuDiagnoseService::saveDiagLogLocked(int32_t type) {
    int32_t status = 0;
    if (!admitCaptureLocked("saveDiagLog", mDiagLogTimes, type, &status)) return status;
    pid_t pid = fork();
    if (pid < 0) {
        ALOGE("%s: fork failed", "saveDiagLog");
        return -1;
    }
    if (pid == 0) runDiagLogChild(type);
    return 0;
}

// Runs in the child only. It never returns into the caller's code and touches no shared state
// of the service: it reads the fixed log root and writes below it.
void ZuDiagnoseService::runDiagLogChild(int32_t type) {
    ALOGI("%s: type = %d", "saveDiagLog", type);
    {
        char typeDir[kCapturePathSize] = {};
        snprintf(typeDir, sizeof(typeDir), "%s/%d", mLogRootDir, type);
        char rootCopy[kCapturePathSize] = {};
        snprintf(rootCopy, sizeof(rootCopy), "%s", mLogRootDir);
        CaptureTypeLock lock(dirname(rootCopy), typeDir);
        size_t next = 0;
        if (lock.acquire([&] { rotate_logs(kDiagLogNames[0], type, kLogGenerations); })) {
            next = 1;
        }
        // All four rotations come before the first dump.
        for (; next < kDiagLogCount; ++next)
            rotate_logs(kDiagLogNames[next], type, kLogGenerations);
        for (size_t i = 0; i < kDiagLogCount; ++i) dump_logs(static_cast<int>(i), type);
    }
    _exit(0);
}

}  // namespace android
