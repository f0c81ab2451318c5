/*
 * Works out the device root from the environment, and opens, creates, lists and unlinks entries
 * below it through descriptors. The root is computed afresh by each call, so a change of
 * environment or working directory between building a path and using it can make the prefix check
 * fail with EXDEV. Callers pass full paths beginning with the root; the prefix is cut off and only
 * the remainder is resolved, starting from the root.
 */
#include <android-base/unique_fd.h>
#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <algorithm>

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
        // With HOME unset the result is /.local/state/zudiagnose/device, still an absolute path.
        base = std::string(home != nullptr ? home : "") + "/.local/state";
    }
    return base + "/zudiagnose/device";
}

}  // namespace

// An empty or absolute root comes back unchanged, links included, while an existing relative one
// is resolved by realpath. A missing "./dev" seen from /work becomes /work/dev.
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

int openBelowRoot(const std::string& path, int flags, mode_t mode, bool followLastLink) {
    std::string root = deviceRoot();
    if (path.compare(0, root.size(), root) != 0) {
        errno = EXDEV;
        return -1;
    }
    return openBeneath(root.c_str(), path.c_str() + root.size(), flags, mode,
                       followLastLink ? LastComponent::kLink : LastComponent::kNoLink);
}

// For /r/a/b this sets leaf to "b" and opens /r/a/. A path ending in a slash has no leaf and gives
// EINVAL.
int openFolderBelowRoot(const std::string& path, std::string* leaf) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        errno = EINVAL;
        return -1;
    }
    *leaf = path.substr(slash + 1);
    return openBelowRoot(path.substr(0, slash + 1), O_RDONLY | O_DIRECTORY);
}

int unlinkBelowRoot(const std::string& path) {
    std::string leaf;
    base::unique_fd dir(openFolderBelowRoot(path, &leaf));
    if (dir < 0) return -1;
    // Flag 0 removes the name itself: a link is not followed, and a folder is refused.
    return unlinkat(dir, leaf.c_str(), 0);
}

int makeFolderBelowRoot(const std::string& path, mode_t mode, std::string* failed) {
    return makeFolderBeneath(deviceRoot(), path, mode, failed);
}

// Walks one component at a time, skipping repeated slashes: root /r and path /r/a//b handle "a",
// then "b".
int makeFolderBeneath(const std::string& root, const std::string& path, mode_t mode,
                      std::string* failed) {
    if (path.compare(0, root.size(), root) != 0) {
        errno = EXDEV;
        return -1;
    }
    base::unique_fd dir(openDeviceRootDirectory(root.c_str()));
    std::string done = root;
    size_t start = root.size();
    while (dir.ok()) {
        while (start < path.size() && path[start] == '/') ++start;
        if (start == path.size()) break;
        size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        done = path.substr(0, end);
        if (mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST) break;
        // The argument is evaluated before reset closes the old descriptor. A non-folder that
        // passed as EEXIST fails here on O_DIRECTORY.
        dir.reset(openBeneathAt(dir, name.c_str(), O_RDONLY | O_DIRECTORY));
        start = end;
    }
    if (!dir.ok()) {
        if (failed != nullptr) *failed = done;
        return -1;
    }
    // The last folder entered is opened for work inside it (an O_PATH descriptor is not).
    return openBeneathAt(dir, ".", O_RDONLY | O_DIRECTORY);
}

DIR* openDirBelowRoot(const std::string& path) {
    int fd = openBelowRoot(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        // A failed fdopendir leaves the descriptor to the caller, and close could overwrite its
        // errno.
        int error = errno;
        close(fd);
        errno = error;
    }
    return dir;
}

}  // namespace android
