// The device's side: a device path is the path itself, and the system user is AID_SYSTEM.

#include <diagnose/DeviceEnvironment.h>

namespace android {
namespace environment {

namespace {
// AID_SYSTEM of <private/android_filesystem_config.h>, spelled out so no private header of the
// platform is needed.
constexpr uid_t kAidSystem = 1000;
}  // namespace

std::string devicePath(const char* path) { return path; }

std::string deviceRoot() { return "/"; }

uid_t systemUid() { return kAidSystem; }

gid_t systemGid() { return kAidSystem; }

}  // namespace environment
}  // namespace android
