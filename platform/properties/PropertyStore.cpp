// Placeholder until the host property store lands: nothing is ever set.
#include <android-base/properties.h>
#include <cutils/properties.h>
#include <string.h>
#include <zuhost/PropertyStore.h>

int property_get(const char* key, char* value, const char* default_value) {
    strncpy(value, default_value != nullptr ? default_value : "", PROPERTY_VALUE_MAX - 1);
    value[PROPERTY_VALUE_MAX - 1] = '\0';
    return static_cast<int>(strlen(value));
}

int property_set(const char* key, const char* value) { return -1; }

namespace android {
namespace hostprops {
SetResult setProperty(const std::string&, const std::string&) { return SetResult::IoError; }
}  // namespace hostprops
namespace base {
bool WaitForProperty(const std::string&, const std::string&, std::chrono::milliseconds) {
    return false;
}
}  // namespace base
}  // namespace android
