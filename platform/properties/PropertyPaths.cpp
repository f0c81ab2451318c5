// Picks a key's directory by its prefix and creates that directory below the device root step by
// step, handing back the host path.
#define LOG_TAG "ZuDiagnoseService"

#include "PropertyPaths.h"

#include <errno.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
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
    std::string path = root;
    const char* component = deviceDir;
    while (*component == '/') ++component;
    while (*component != '\0') {
        const char* end = strchr(component, '/');
        size_t length = end != nullptr ? static_cast<size_t>(end - component) : strlen(component);
        path += '/';
        path.append(component, length);
        // mkdir makes just the last component, so "/data/property/persist" takes three calls:
        // R/data, R/data/property, R/data/property/persist. EEXIST counts as success, which lets
        // repeated or concurrent callers pass.
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            ALOGE("property store: mkdir %s failed: %s", path.c_str(), strerror(errno));
            return "";
        }
        component += length;
        while (*component == '/') ++component;
    }
    return path;
}

}  // namespace hostprops
}  // namespace android
