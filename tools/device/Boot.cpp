#include "Boot.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include "DeviceFiles.h"

namespace android {

namespace {

bool writeNode(const std::string& node, const std::string& value, std::string* error) {
    std::string path = devicePath(node.c_str());
    return makeDirectories(path.substr(0, path.rfind('/')), error) &&
           replaceFile(path, value, 0644, error);
}

}  // namespace

bool bootDevice(const BootProfile& profile, std::string* error) {
    std::string root = deviceRoot();
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "device root " + root + " does not exist (provision it first)";
        return false;
    }
    hostprops::clearVolatileProperties();
    // The kernel fills its counter nodes afresh at every boot: a node this boot does not name
    // is missing afterwards, as when its driver is not loaded.
    for (const std::string& node : bootCounterNodes()) {
        std::string path = devicePath(node.c_str());
        // Through its folder reached without links: a linked R/sys leads no removal elsewhere.
        if (unlinkBelowRoot(path) != 0 && errno != ENOENT && errno != ENOTDIR) {
            *error = "cannot remove " + path + ": " + strerror(errno);
            return false;
        }
    }
    for (const auto& [node, value] : profile.nodes) {
        if (!writeNode(node, value, error)) return false;
    }
    for (const auto& [key, value] : profile.properties) {
        hostprops::SetResult result = hostprops::setProperty(key, value);
        if (result != hostprops::SetResult::Ok) {
            *error = "cannot set " + key + ": " + hostprops::toString(result);
            return false;
        }
    }
    return true;
}

bool bootDevice(const std::vector<std::string>& profileWords, std::string* error) {
    BootProfile profile;
    return parseBootProfile(profileWords, &profile, error) && bootDevice(profile, error);
}

}  // namespace android
