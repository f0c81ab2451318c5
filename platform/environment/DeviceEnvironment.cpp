// The device's side: a device path is the path itself, and the system user is AID_SYSTEM.

#include <diagnose/DeviceEnvironment.h>
#include <private/android_filesystem_config.h>

namespace android {
namespace environment {

std::string devicePath(const char* path) { return path; }

std::string deviceRoot() { return "/"; }

uid_t systemUid() { return AID_SYSTEM; }

gid_t systemGid() { return AID_SYSTEM; }

std::chrono::milliseconds captureLimitOverride() { return std::chrono::milliseconds(0); }

}  // namespace environment
}  // namespace android
