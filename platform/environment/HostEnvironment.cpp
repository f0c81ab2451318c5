// The host's side: device paths live under the device root, and the system user is the one the
// host build plays it with (see <zuhost/DeviceRoot.h> and <zuhost/SystemUser.h>).

#include <diagnose/DeviceEnvironment.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/SystemUser.h>

namespace android {
namespace environment {

std::string devicePath(const char* path) { return android::devicePath(path); }

std::string deviceRoot() { return android::deviceRoot(); }

uid_t systemUid() { return android::systemUid(); }

gid_t systemGid() { return android::systemGid(); }

}  // namespace environment
}  // namespace android
