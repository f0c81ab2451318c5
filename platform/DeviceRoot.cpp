#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

namespace android {

namespace {

// The root as configured: ZUDIAGNOSE_ROOT, else the default under the user's state directory.
std::string configuredRoot() {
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

}  // namespace

std::string absoluteRoot(const std::string& root) {
    if (root.empty() || root[0] == '/') return root;
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved) != nullptr) return resolved;
    // Not there yet (provisioning makes it): the same path seen from the working directory.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return "/" + root;
    std::string base = cwd;
    if (base.back() != '/') base += '/';
    return base + (root.rfind("./", 0) == 0 ? root.substr(2) : root);
}

std::string deviceRoot() { return absoluteRoot(configuredRoot()); }

std::string devicePath(const char* path) { return deviceRoot() + path; }

}  // namespace android
