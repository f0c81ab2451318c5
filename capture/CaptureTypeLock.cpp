#define LOG_TAG "ZuDiagnoseService"

#include "capture/CaptureTypeLock.h"

#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

namespace android {

namespace {
constexpr const char* kOperation = "saveDiagLog";
}  // namespace

CaptureTypeLock::CaptureTypeLock(const std::string& guardDir, const std::string& typeDir)
    : mGuardDir(devicePath(guardDir.c_str())), mTypeDir(devicePath(typeDir.c_str())) {}

CaptureTypeLock::~CaptureTypeLock() {
    if (mTypeFd >= 0) close(mTypeFd);
}

int CaptureTypeLock::openDirectory(const std::string& hostPath) {
    return open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void CaptureTypeLock::lockOrWarn(int fd, const std::string& hostPath) {
    int result;
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ALOGW("%s: can not lock '%s' : %s", kOperation, hostPath.c_str(), strerror(errno));
    }
}

bool CaptureTypeLock::acquire(const std::function<void()>& createDirs) {
    int guardFd = openDirectory(mGuardDir);
    if (guardFd < 0) {
        ALOGW("%s: can not lock '%s' : %s", kOperation, mGuardDir.c_str(), strerror(errno));
    } else {
        lockOrWarn(guardFd, mGuardDir);
    }
    mTypeFd = openDirectory(mTypeDir);
    bool created = false;
    if (mTypeFd < 0) {
        // Nobody can hold a lock on a directory that is not there: create it while the guard
        // keeps every other child from looking, and lock it before they may.
        createDirs();
        created = true;
        mTypeFd = openDirectory(mTypeDir);
        if (mTypeFd >= 0) lockOrWarn(mTypeFd, mTypeDir);
    }
    if (guardFd >= 0) close(guardFd);
    // The directory existed: its creator, if any, already holds or has dropped its lock.
    if (!created) lockOrWarn(mTypeFd, mTypeDir);
    return created;
}

}  // namespace android
