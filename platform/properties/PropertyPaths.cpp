#define LOG_TAG "ZuDiagnoseService"

#include "PropertyPaths.h"

#include <errno.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include "PropertyKey.h"

namespace android {
namespace hostprops {

const char* directoryOf(const std::string& key) {
    return isPersistentKey(key) ? kPersistentDir : kVolatileDir;
}

std::string ensureDeviceDir(const char* deviceDir) {
    std::string root = deviceRoot();
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ALOGE("property store: device root %s is not a directory", root.c_str());
        return "";
    }
    // Each folder made and entered without a link: a link at R/data/property would put the
    // store's files in another tree.
    std::string path = devicePath(deviceDir), failed;
    int dir = makeFolderBelowRoot(path, 0755, &failed);
    if (dir < 0) {
        ALOGE("property store: mkdir %s failed: %s", failed.c_str(), strerror(errno));
        return "";
    }
    close(dir);
    return path;
}

}  // namespace hostprops
}  // namespace android
