#define LOG_TAG "ZuDiagnoseService"

#include "capture/LogTree.h"

#include <diagnose/DeviceEnvironment.h>
#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/BoundedFormat.h"

namespace android {

using android::base::unique_fd;

namespace {

// mkdirat and openat reduce this mode by the umask, so it is set again with fchmod on the open
// descriptor.
constexpr mode_t kLogMode = 0770;

bool isOwnFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// What fchmod may change: a file or directory of the tree, never a link, a special file or a
// file that has a name elsewhere too. 0, or the error that explains the refusal.
int refusalOf(const struct stat& st) {
    if (isOwnFile(st) || S_ISDIR(st.st_mode)) return 0;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    // A regular file gets here only when its link count is not 1: two names give EMLINK, while a
    // FIFO gives EINVAL.
    return S_ISREG(st.st_mode) ? EMLINK : EINVAL;
}

unique_fd openDirectoryAt(int parentFd, const std::string& name) {
    return unique_fd(
        openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

void removeForeignEntry(const char* operation, int dirFd, const std::string& name,
                        const std::string& hostPath) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (isOwnFile(st) || S_ISDIR(st.st_mode)) return;
    ALOGW("%s: '%s' is a link or a special file, remove it", operation, hostPath.c_str());
    // Flag 0 unlinks only non-directories, so a directory that took the name since the look stays.
    if (unlinkat(dirFd, name.c_str(), 0) != 0) {
        ALOGW("%s: can not remove '%s' : %s", operation, hostPath.c_str(), strerror(errno));
    }
}

unique_fd openLogDirectory(const char* operation, int parentFd, const std::string& name,
                           const std::string& hostPath, bool create) {
    unique_fd dir = openDirectoryAt(parentFd, name);
    if (dir.ok()) return dir;
    // The look and the removal below may overwrite errno, and without create the caller reports
    // why the open failed.
    const int openError = errno;
    // A regular file in the way stays (and the directory cannot be made); anything else that is
    // not a directory goes.
    struct stat st;
    // Without the S_ISREG test, removeForeignEntry would delete a regular file that has a second
    // link.
    if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        removeForeignEntry(operation, parentFd, name, hostPath);
    }
    if (!create) {
        errno = openError;
        return dir;
    }
    ALOGW("%s: dir_name = '%s' does not exist, create it", operation, hostPath.c_str());
    if (mkdirat(parentFd, name.c_str(), kLogMode) != 0) {
        ALOGW("%s: can not create '%s' : %s", operation, hostPath.c_str(), strerror(errno));
        return dir;
    }
    dir = openDirectoryAt(parentFd, name);
    // A failed fchmod only warns; the opened directory is still returned and used.
    if (!dir.ok() || fchmod(dir.get(), kLogMode) != 0) {
        ALOGW("%s: can not chmod '%s' : %s", operation, hostPath.c_str(), strerror(errno));
    }
    return dir;
}

unique_fd openLogRoot(const char* operation, const char* logRoot, bool create) {
    const std::string root(logRoot);
    const size_t slash = root.rfind('/');
    const std::string parent = slash == 0 ? "/" : root.substr(0, slash);
    const std::string hostRoot = environment::devicePath(logRoot);
    // No link at any folder below the device root: through a link at R/data the whole tree
    // would be made, written and chmod'ed elsewhere.
    unique_fd parentFd(
        openBeneath(environment::deviceRoot().c_str(), parent.c_str(), O_RDONLY | O_DIRECTORY));
    if (!parentFd.ok()) {
        if (create) {
            const int error = errno;
            ALOGW("%s: dir_name = '%s' does not exist, create it", operation, hostRoot.c_str());
            ALOGW("%s: can not create '%s' : %s", operation, hostRoot.c_str(), strerror(error));
            errno = error;
        }
        return parentFd;
    }
    return openLogDirectory(operation, parentFd.get(), root.substr(slash + 1), hostRoot, create);
}

unique_fd openTypeDirectory(const char* operation, const char* logRoot, int type, bool create,
                            char* dir, size_t dirSize) {
    formatBounded(dir, dirSize, "%s/%d", logRoot, type);
    unique_fd root = openLogRoot(operation, logRoot, create);
    if (!root.ok()) return root;
    return openLogDirectory(operation, root.get(), std::to_string(type),
                            environment::devicePath(dir), create);
}

void setLogMode(const char* operation, int dirFd, const std::string& name,
                const std::string& hostPath) {
    removeForeignEntry(operation, dirFd, name, hostPath);
    // Looked at before it is opened, so that no FIFO or device is ever opened.
    struct stat st;
    // A failed look and a refusal share one variable, so a missing name skips the open and ends in
    // the warning with ENOENT.
    int error = fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? refusalOf(st) : errno;
    if (error == 0) {
        // O_NONBLOCK keeps this from hanging if a FIFO takes the name after the look; the second
        // refusalOf then judges the inode that fchmod would change.
        unique_fd file(
            openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file.ok()) {
            error = errno;
        } else if (fstat(file.get(), &st) != 0) {
            error = errno;
        } else if ((error = refusalOf(st)) == 0 && fchmod(file.get(), kLogMode) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        ALOGW("%s: can not chmod '%s' : %s", operation, hostPath.c_str(), strerror(error));
    }
}

bool prepareLogFile(const char* operation, int dirFd, const std::string& name,
                    const std::string& hostPath) {
    removeForeignEntry(operation, dirFd, name, hostPath);
    unique_fd file(openRegularAt(dirFd, name.c_str(), O_WRONLY | O_CREAT, kLogMode));
    if (!file.ok()) return false;
    struct stat st;
    if (fstat(file.get(), &st) != 0) return false;
    if (!isOwnFile(st)) {
        errno = EMLINK;  // a regular file that has a name elsewhere too
        return false;
    }
    return fchmod(file.get(), kLogMode) == 0;
}

}  // namespace android
