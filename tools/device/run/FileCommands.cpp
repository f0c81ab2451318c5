// Carries out single script lines on real files below the device root. Paths are resolved by
// openParent, which walks folder by folder; openTarget and makeDirectory then open the last
// component relative to the folder found. Modes and owners are changed on the open descriptor, so
// what was checked is what gets changed, even if the name is replaced meanwhile. Faults are logged
// by fail with the line's place and end only that line, while an owner change the host doesn't
// permit goes to the HostNote instead.
#define LOG_TAG "init"

#include "run/FileCommands.h"

#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>
#include <zuhost/SystemUser.h>

#include "init/AndroidIds.h"

namespace zudevice {

namespace {

using android::base::unique_fd;

// The host id of an Android user or group name: the system user is played by the host's.
uid_t hostUser(const std::string& name) {
    // androidId's result is used unchecked, so the name must be one it knows.
    return name == "system" ? android::systemUid() : *androidId(name);
}
gid_t hostGroup(const std::string& name) {
    return name == "system" ? android::systemGid() : *androidId(name);
}

// The folder holding the device path |path|, opened from R without following a link, and
// the last component in |leaf|; -1 with |error| set.
unique_fd openParent(const std::string& path, std::string* leaf, std::string* error) {
    // Drops the leading slash, so the path must not be empty. "/data/vendor/x" splits into data,
    // vendor and x: x becomes the leaf, and the loop opens data and then vendor.
    std::vector<std::string> parts = android::base::Split(path.substr(1), "/");
    *leaf = parts.back();
    parts.pop_back();
    // Opened without O_NOFOLLOW, so the root itself may be a link; the folders below it may not.
    unique_fd dir(open(android::deviceRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& part : parts) {
        if (dir < 0) break;
        // Skips the empty part that a doubled slash leaves, as in "/data//x".
        if (part.empty()) continue;
        // O_NOFOLLOW does not stop "..", which is no link but would climb out of the root.
        if (part == "." || part == "..") {
            *error = "\"" + part + "\" is not allowed in a path";
            return unique_fd();
        }
        // The old descriptor is still open while openat uses it; reset closes it only afterwards.
        dir.reset(openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (dir < 0) *error = strerror(errno);
    // A path ending in a slash has an empty last part and is refused here, as is "/" itself.
    if (*leaf == "." || *leaf == ".." || leaf->empty()) {
        *error = "\"" + path + "\" names no file";
        return unique_fd();
    }
    return dir;
}

// Opens the device path |path| itself: a folder or a regular file, never a link.
unique_fd openTarget(const std::string& path, std::string* error) {
    std::string leaf;
    unique_fd parent = openParent(path, &leaf, error);
    if (parent < 0) return unique_fd();
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type test
    // below then refuses it.
    unique_fd fd(openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = strerror(errno);
        return unique_fd();
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        *error = "not a folder or a regular file";
        return unique_fd();
    }
    return fd;
}

void fail(const ScriptLine& line, const std::string& what) {
    ALOGE("%s: %s: %s", line.where.c_str(), android::base::Join(line.words, ' ').c_str(),
          what.c_str());
}

// A null user or group keeps the present one, whose id is taken from fstat.
void changeOwner(int fd, const ScriptLine& line, const std::string* user, const std::string* group,
                 const HostNote& note) {
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(line, strerror(errno));
    const uid_t uid = user != nullptr ? hostUser(*user) : st.st_uid;
    const gid_t gid = group != nullptr ? hostGroup(*group) : st.st_gid;
    // Nothing to change means no fchown, so an unprivileged run gets no note for owners that are
    // already right.
    if (uid == st.st_uid && gid == st.st_gid) return;
    if (fchown(fd, uid, gid) == 0) return;
    // Expected when the program runs as an ordinary user, so it is passed on as a limit of the
    // host and not logged as a failed line.
    if (errno == EPERM) return note("chown", line.where, "only root hands files to other users");
    fail(line, strerror(errno));
}

void makeDirectory(const ScriptLine& line, const HostNote& note) {
    const std::vector<std::string>& w = line.words;
    std::string leaf, error;
    unique_fd parent = openParent(w[1], &leaf, &error);
    if (parent < 0) return fail(line, error);
    const int mode = w.size() > 2 ? parseMode(w[2]) : 0755;
    const bool made = mkdirat(parent, leaf.c_str(), static_cast<mode_t>(mode)) == 0;
    // An existing name is accepted for now; the open below finds out whether it is a folder, a
    // file or a link.
    if (!made && errno != EEXIST) return fail(line, strerror(errno));
    unique_fd dir(openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir < 0)
        return fail(line, errno == ENOTDIR || errno == ELOOP ? "not a folder" : strerror(errno));
    // A new folder gets the mode past the umask; an existing one only when a mode is given.
    if ((made || w.size() > 2) && fchmod(dir, static_cast<mode_t>(mode)) != 0) {
        return fail(line, strerror(errno));
    }
    // The words are mkdir, path, mode, user, group, and the last three may be missing from the
    // end.
    if (w.size() > 3) changeOwner(dir, line, &w[3], w.size() > 4 ? &w[4] : nullptr, note);
}

}  // namespace

// Relies on the parser for the number and form of the words, as it indexes them without a check.
// The path comes last in chmod and chown but directly after the command in mkdir.
void runFileCommand(const ScriptLine& line, const HostNote& note) {
    const std::vector<std::string>& w = line.words;
    std::string error;
    if (w[0] == "mkdir") {
        makeDirectory(line, note);
    } else if (w[0] == "chmod") {
        unique_fd fd = openTarget(w[2], &error);
        if (fd < 0) return fail(line, error);
        if (fchmod(fd, static_cast<mode_t>(parseMode(w[1]))) != 0) fail(line, strerror(errno));
    } else if (w[0] == "chown") {
        unique_fd fd = openTarget(w.back(), &error);
        if (fd < 0) return fail(line, error);
        // Four words are chown, user, group and path; with three, the group is absent and stays
        // unchanged.
        changeOwner(fd, line, &w[1], w.size() == 4 ? &w[2] : nullptr, note);
    } else if (w[0] == "setprop") {
        android::hostprops::SetResult result = android::hostprops::setProperty(w[1], w[2]);
        if (result != android::hostprops::SetResult::Ok) {
            fail(line, android::hostprops::toString(result));
        }
    }
}

}  // namespace zudevice
