/*
 * Turns a user or group word of an init script into its numeric device id from a built-in table,
 * without asking the host's own user database. androidId tries the fixed names, then the oem_
 * ranges, then a plain number, and keeps no state between calls.
 */
#include "init/AndroidIds.h"

#include <android-base/parseint.h>
#include <android-base/strings.h>

#include <utility>

namespace zudevice {

namespace {

// The fixed ids of android_filesystem_config.h that scripts name most.
constexpr std::pair<const char*, uid_t> kIds[] = {
    {"root", 0},         {"system", 1000},    {"radio", 1001},        {"bluetooth", 1002},
    {"graphics", 1003},  {"input", 1004},     {"audio", 1005},        {"camera", 1006},
    {"log", 1007},       {"compass", 1008},   {"mount", 1009},        {"wifi", 1010},
    {"adb", 1011},       {"install", 1012},   {"media", 1013},        {"dhcp", 1014},
    {"sdcard_rw", 1015}, {"vpn", 1016},       {"keystore", 1017},     {"usb", 1018},
    {"drm", 1019},       {"mdnsr", 1020},     {"gps", 1021},          {"media_rw", 1023},
    {"mtp", 1024},       {"nfc", 1027},       {"sdcard_r", 1028},     {"shell", 2000},
    {"cache", 2001},     {"diag", 2002},      {"net_bt_admin", 3001}, {"net_bt", 3002},
    {"inet", 3003},      {"net_raw", 3004},   {"net_admin", 3005},    {"readproc", 3009},
    {"wakelock", 3010},  {"everybody", 9997}, {"misc", 9998},         {"nobody", 9999},
};

}  // namespace

std::optional<uid_t> androidId(const std::string& name) {
    for (const auto& [known, id] : kIds) {
        if (name == known) return id;
    }
    uid_t id = 0;
    // The number after the four characters of "oem_" must lie in one of the two ranges: oem_2901
    // gives 2901, while oem_3000 falls through, fails as a plain number too and ends as nullopt.
    if (android::base::StartsWith(name, "oem_") && android::base::ParseUint(name.substr(4), &id) &&
        ((id >= 2900 && id <= 2999) || (id >= 5000 && id <= 5999))) {
        return id;
    }
    if (android::base::ParseUint(name, &id)) return id;
    return std::nullopt;
}

}  // namespace zudevice
