// libcutils' property_get and property_set over the host property store.

#define LOG_TAG "ZuDiagnoseService"

#include <cutils/properties.h>
#include <log/log.h>
#include <string.h>
#include <zuhost/PropertyStore.h>

#include <string>

using android::hostprops::SetResult;

// An unset key, an empty stored value and a null key all lead to the default, so a caller cannot
// tell them apart. The result is the length copied without the terminator: a stored "on" gives 2,
// and a null default gives an empty string and 0.
int property_get(const char* key, char* value, const char* default_value) {
    if (value == nullptr) return -1;
    std::optional<std::string> stored;
    if (key != nullptr) stored = android::hostprops::getProperty(key);
    const char* text = stored && !stored->empty() ? stored->c_str() : default_value;
    if (text == nullptr) text = "";
    // The caller's buffer is PROPERTY_VALUE_MAX bytes; a longer default is cut to fit.
    size_t length = strnlen(text, PROPERTY_VALUE_MAX - 1);
    memcpy(value, text, length);
    value[length] = '\0';
    return static_cast<int>(length);
}

int property_set(const char* key, const char* value) {
    if (key == nullptr || value == nullptr) {
        ALOGW("property_set: refused a null %s", key == nullptr ? "key" : "value");
        return -1;
    }
    // Any result other than Ok becomes -1, so the reason for a refusal appears only in the log.
    SetResult result = android::hostprops::setProperty(key, value);
    if (result == SetResult::Ok) return 0;
    ALOGW("property_set: refused \"%s\" = \"%s\": %s", key, value,
          android::hostprops::toString(result));
    return -1;
}
