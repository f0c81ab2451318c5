#include <stdlib.h>
#include <zuhost/DeviceRoot.h>

namespace android {

std::string deviceRoot() {
    const char* root = getenv("ZUDIAGNOSE_ROOT");
    if (root != nullptr && root[0] != '\0') return root;
    const char* state = getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] != '\0') {
        base = state;
    } else {
        const char* home = getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/state";
    }
    return base + "/zudiagnose/device";
}

std::string devicePath(const char* path) { return deviceRoot() + path; }

}  // namespace android
