#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <errno.h>
#include <log/log.h>
#include <string.h>
#include <unistd.h>

#include "capture/CaptureChildren.h"
#include "capture/CaptureLocks.h"
#include "capture/DiagLogTables.h"
#include "service/CommonFrame.h"
#include "service/OsSeam.h"

namespace android {

int32_t ZuDiagnoseService::saveDiagLog(int32_t type) {
    CommonFrame frame(mLock);
    return frame.featureOn() ? saveDiagLogLocked(type) : 0;
}

// mLock is held through the fork, so the admission and the fork are one step for every other
// operation. The child is never waited for here: the hosting process reaps it.
int32_t ZuDiagnoseService::saveDiagLogLocked(int32_t type) {
    int32_t status = 0;
    if (!admitCaptureLocked("saveDiagLog", mDiagLogTimes, type, captureChildRoom(), &status)) {
        return status;
    }
    // Made before the first child, so that every child shares it.
    const int lockFile = captureLockFile();
    if (lockFile < 0) {
        ALOGE("%s: can not make the capture lock file : %s", "saveDiagLog", strerror(errno));
        return -1;
    }
    pid_t pid = forkCaptureChild();
    if (pid < 0) {
        ALOGE("%s: fork failed", "saveDiagLog");
        return -1;
    }
    if (pid == 0) runDiagLogChild(type, lockFile);
    return 0;
}

// Runs in the child only. It never returns into the caller's code and touches no shared state
// of the service: it reads the fixed log root and writes below it. Its life is bounded: each
// wait and each command has its limit.
void ZuDiagnoseService::runDiagLogChild(int32_t type, int lockFile) {
    ALOGI("%s: type = %d", "saveDiagLog", type);
    const CaptureLimits limits = osSeam().captureLimits;
    // The type's lock first: a child waiting for it holds no slot that others could use.
    if (lockCaptureType(lockFile, type, limits.typeLockWait) &&
        takeCaptureSlot(lockFile, type, limits.slotWait)) {
        // All four rotations come before the first dump.
        for (size_t i = 0; i < kDiagLogCount; ++i)
            rotate_logs(kDiagLogNames[i], type, kLogGenerations);
        for (size_t i = 0; i < kDiagLogCount; ++i) dump_logs(static_cast<int>(i), type);
    }
    _exit(0);
}

}  // namespace android
