// readDiagData: the record report runs in a forked child so the remote call returns at once
// and the file is read outside mLock.
#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <diagnose/DeviceEnvironment.h>
#include <log/log.h>
#include <unistd.h>

#include <string>

#include "service/CommonFrame.h"
#include "store/RecordReportChild.h"

namespace android {

int32_t ZuDiagnoseService::readDiagData(int32_t type) {
    CommonFrame frame(mLock);
    return frame.featureOn() ? readDiagDataLocked(type) : 0;
}

// The service never waits for the child; the hosting process collects its exit status.
int32_t ZuDiagnoseService::readDiagDataLocked(int32_t type) {
    // Joined before the fork: the child allocates nothing.
    std::string root = environment::deviceRoot();
    std::string path = environment::devicePath(mDiagFilePath);
    pid_t pid = fork();
    if (pid < 0) {
        ALOGE("%s: fork failed", "readDiagData");
        return -1;
    }
    if (pid == 0) {
        // mLock stays held in the child and no destructor or exit handler of the parent's
        // state runs: the child only reports and leaves.
        reportRecord(root.c_str(), path.c_str(), type);
        _exit(0);
    }
    return 0;
}

}  // namespace android
