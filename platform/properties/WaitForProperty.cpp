// libbase's WaitForProperty over the host property store: an inotify watch on the property's
// directory, so a waiter sleeps until a file there changes (StoreWait.h).

#define LOG_TAG "ZuDiagnoseService"

#include <android-base/properties.h>
#include <log/log.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include "Deadline.h"
#include "PropertyCache.h"
#include "PropertyKey.h"
#include "PropertyPaths.h"
#include "StoreWait.h"

namespace android {
namespace base {

namespace {

// An unset property reads as "", as GetProperty answers on a device. |reread| reads past the
// process's cache of values (PropertyCache.h).
bool holds(const std::string& key, const std::string& expected, bool reread) {
    std::optional<std::string> value =
        reread ? hostprops::rereadCachedProperty(deviceRoot(), hostprops::directoryOf(key), key)
               : hostprops::getProperty(key);
    return value.value_or("") == expected;
}

}  // namespace

bool WaitForProperty(const std::string& key, const std::string& expected_value,
                     std::chrono::milliseconds relative_timeout) {
    if (!hostprops::isValidKey(key) || hostprops::isControlKey(key)) {
        ALOGW("WaitForProperty: \"%s\" can never be set", key.c_str());
        return false;
    }
    hostprops::Deadline deadline(relative_timeout);
    // Closing an inotify descriptor costs the kernel's grace period; skip it when the value is
    // already there.
    if (holds(key, expected_value, false)) return true;
    if (deadline.passed()) return false;
    // The kernel tells the watches of a change one after the other, once the file is in place,
    // so the file is read afresh: the cache's own watch may not have been told yet, and no
    // further event would come.
    return hostprops::waitInStoreDir(
        hostprops::directoryOf(key), key, deadline,
        [&](const std::string&) { return holds(key, expected_value, true); });
}

}  // namespace base
}  // namespace android
