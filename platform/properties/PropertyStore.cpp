// The host property store: one file per property under the device root, written atomically;
// control requests go to their queue instead (ControlQueue.h).

#define LOG_TAG "ZuDiagnoseService"

#include <dirent.h>
#include <errno.h>
#include <log/log.h>
#include <string.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include <algorithm>

#include "ControlQueue.h"
#include "PropertyArea.h"
#include "PropertyCache.h"
#include "PropertyKey.h"
#include "PropertyPaths.h"
#include "SmallFile.h"

namespace android {
namespace hostprops {

namespace {

SetResult setControl(const std::string& key, const std::string& value, std::string* id) {
    std::string action = controlAction(key);
    if (action.empty()) return SetResult::BadKey;
    return queueControlRequest(action, value, id) ? SetResult::Ok : SetResult::IoError;
}

// Refusals of the key and value that every write gets; Ok when they are sound.
SetResult checkWrite(const std::string& key, const std::string& value) {
    if (!isValidKey(key)) return SetResult::BadKey;
    if (value.size() > kValueMax) return SetResult::ValueTooLong;
    if (value.find('\0') != std::string::npos) return SetResult::BadValue;
    return SetResult::Ok;
}

// Calls |visit(name)| for each property file in the host directory |dir|.
template <typename Visit>
void forEachProperty(const std::string& dir, Visit visit) {
    DIR* d = openDirBelowRoot(dir);
    if (d == nullptr) {
        if (errno != ENOENT)
            ALOGE("property store: opendir %s failed: %s", dir.c_str(), strerror(errno));
        return;
    }
    while (struct dirent* entry = readdir(d)) {
        // Dot-files are temporary files and the control queue; no key starts with a dot.
        if (entry->d_name[0] != '.' && isValidKey(entry->d_name)) visit(entry->d_name);
    }
    closedir(d);
}

}  // namespace

const char* toString(SetResult result) {
    switch (result) {
        case SetResult::Ok:
            return "ok";
        case SetResult::BadKey:
            return "bad key";
        case SetResult::BadValue:
            return "value holds a NUL byte";
        case SetResult::ValueTooLong:
            return "value longer than 91 bytes";
        case SetResult::ReadOnly:
            return "read-only property already set";
        case SetResult::IoError:
            return "store not writable";
    }
    return "unknown";
}

SetResult requestControl(const std::string& key, const std::string& value, std::string* id) {
    SetResult checked = checkWrite(key, value);
    if (checked != SetResult::Ok) return checked;
    if (!isControlKey(key)) return SetResult::BadKey;
    return setControl(key, value, id);
}

SetResult setProperty(const std::string& key, const std::string& value) {
    SetResult checked = checkWrite(key, value);
    if (checked != SetResult::Ok) return checked;
    if (isControlKey(key)) return setControl(key, value, nullptr);
    std::string dir = ensureDeviceDir(directoryOf(key));
    if (dir.empty()) return SetResult::IoError;
    std::string error;
    switch (publishFile(dir, key, value, 0644, isReadOnlyKey(key), &error)) {
        case PublishResult::Ok:
            bumpPropertySerial(key);  // after the rename: the write is complete
            return SetResult::Ok;
        case PublishResult::Exists:
            return SetResult::ReadOnly;
        case PublishResult::IoError:
            break;
    }
    ALOGE("property store: %s", error.c_str());
    return SetResult::IoError;
}

std::optional<std::string> getProperty(const std::string& key) {
    if (!isValidKey(key) || isControlKey(key)) return std::nullopt;
    return readCachedProperty(deviceRoot(), directoryOf(key), key);
}

std::vector<std::pair<std::string, std::string>> listProperties() {
    std::vector<std::pair<std::string, std::string>> properties;
    for (const char* deviceDir : {kPersistentDir, kVolatileDir}) {
        std::string dir = devicePath(deviceDir);
        forEachProperty(dir, [&](const char* name) {
            // Keys outside "persist." found in the persistent directory (or the reverse) were
            // not put there by the store; they are not properties.
            if (strcmp(directoryOf(name), deviceDir) != 0) return;
            auto value = readSmallFile(dir + "/" + name, kValueMax);
            if (value) properties.emplace_back(name, *value);
        });
    }
    std::sort(properties.begin(), properties.end());
    return properties;
}

void clearVolatileProperties() {
    std::string dir = devicePath(kVolatileDir);
    forEachProperty(dir, [&](const char* name) {
        std::string path = dir + "/" + name;
        if (unlinkBelowRoot(path) != 0 && errno != ENOENT) {
            ALOGE("property store: unlink %s failed: %s", path.c_str(), strerror(errno));
        } else {
            bumpPropertySerial(name);
        }
    });
    dropControlRequests();
}

}  // namespace hostprops
}  // namespace android
