#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <dirent.h>
#include <errno.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zuhost/DeviceRoot.h>

#include <string>

#include "capture/BoundedFormat.h"
#include "capture/DiagLogTables.h"

namespace android {

namespace {

constexpr const char* kOperation = "rotate_logs";
constexpr mode_t kLogMode = 0770;

// Makes sure the directory at device path |dir| exists. A directory that already exists is
// left as it is; a new one gets mode 0770 whatever the umask. False when it could not be made.
bool ensureLogDirectory(const char* dir) {
    const std::string host = devicePath(dir);
    if (DIR* existing = opendir(host.c_str())) {
        closedir(existing);
        return true;
    }
    ALOGW("%s: dir_name = '%s' does not exist, create it", kOperation, host.c_str());
    if (mkdir(host.c_str(), kLogMode) != 0) {
        ALOGW("%s: can not create '%s' : %s", kOperation, host.c_str(), strerror(errno));
        return false;
    }
    if (chmod(host.c_str(), kLogMode) != 0) {
        ALOGW("%s: can not chmod '%s' : %s", kOperation, host.c_str(), strerror(errno));
    }
    return true;
}

// Moves one generation up: |source| (device path) becomes |target| and gets mode 0770.
void shiftGeneration(const char* source, const char* target) {
    const std::string hostSource = devicePath(source);
    const std::string hostTarget = devicePath(target);
    if (rename(hostSource.c_str(), hostTarget.c_str()) != 0) {
        ALOGW("%s: rename %s failed: %s", kOperation, hostSource.c_str(), strerror(errno));
    }
    if (chmod(hostTarget.c_str(), kLogMode) != 0) {
        ALOGW("%s: can not chmod '%s' : %s", kOperation, hostTarget.c_str(), strerror(errno));
    }
}

}  // namespace

void ZuDiagnoseService::rotate_logs(const char* name, int type, int count) {
    if (name == nullptr) {
        ALOGE("%s: no log name given", kOperation);
        return;
    }
    char dir[kCapturePathSize] = {};
    formatBounded(dir, sizeof(dir), "%s/%d", mLogRootDir, type);
    if (!ensureLogDirectory(mLogRootDir) || !ensureLogDirectory(dir)) return;

    // Oldest first, so every rename moves into the place the previous one freed; the former
    // name.<count> is replaced and lost.
    for (int i = count; i >= 1; --i) {
        char source[kCapturePathSize] = {};
        formatBounded(source, sizeof(source), "%s/%s", dir, name);
        if (i - 1 >= 1) {
            char numbered[kCapturePathSize] = {};
            formatBounded(numbered, sizeof(numbered), "%s.%d", source, i - 1);
            formatBounded(source, sizeof(source), "%s", numbered);
        }
        char target[kCapturePathSize] = {};
        formatBounded(target, sizeof(target), "%s/%s.%d", dir, name, i);
        shiftGeneration(source, target);
    }
}

}  // namespace android
