#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "capture/BoundedFormat.h"
#include "capture/DiagLogTables.h"
#include "capture/LogTree.h"

namespace android {

namespace {

constexpr const char* kOperation = "rotate_logs";

// The last component of the device path |path|: its name inside the type's directory.
std::string leafOf(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Moves one generation up inside the type's directory |dirFd|: |source| (device path) becomes
// |target| and gets mode 0770. A source that is not a log of the tree's own is removed first,
// so no link or special file ever moves up the generations.
void shiftGeneration(int dirFd, const char* source, const char* target) {
    const std::string hostSource = environment::devicePath(source);
    const std::string hostTarget = environment::devicePath(target);
    const std::string sourceName = leafOf(source);
    const std::string targetName = leafOf(target);
    removeForeignEntry(kOperation, dirFd, sourceName, hostSource);
    if (renameat(dirFd, sourceName.c_str(), dirFd, targetName.c_str()) != 0) {
        ALOGW("%s: rename %s failed: %s", kOperation, hostSource.c_str(), strerror(errno));
    }
    setLogMode(kOperation, dirFd, targetName, hostTarget);
}

}  // namespace

void ZuDiagnoseService::rotate_logs(const char* name, int type, int count) {
    if (name == nullptr) {
        ALOGE("%s: no log name given", kOperation);
        return;
    }
    char dir[kCapturePathSize] = {};
    android::base::unique_fd typeDir =
        openTypeDirectory(kOperation, mLogRootDir, type, /*create=*/true, dir, sizeof(dir));
    if (!typeDir.ok()) return;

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
        shiftGeneration(typeDir.get(), source, target);
    }
}

}  // namespace android
