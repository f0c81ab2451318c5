// The host's side: device paths live under the device root, and the system user is the one the
// host build plays it with (see <zuhost/DeviceRoot.h> and <zuhost/SystemUser.h>).

#include <android-base/parseint.h>
#include <diagnose/DeviceEnvironment.h>
#include <stdlib.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/SystemUser.h>

namespace android {
namespace environment {

std::string devicePath(const char* path) { return android::devicePath(path); }

std::string deviceRoot() { return android::deviceRoot(); }

uid_t systemUid() { return android::systemUid(); }

gid_t systemGid() { return android::systemGid(); }

std::chrono::milliseconds captureLimitOverride() {
    int64_t milliseconds = 0;
    const char* text = getenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS");
    if (text == nullptr || !android::base::ParseInt(text, &milliseconds, int64_t{1})) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(milliseconds);
}

}  // namespace environment
}  // namespace android
