#define LOG_TAG "ZuDiagnoseService"

#include "store/CheckedOpen.h"

#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "service/OsSeam.h"
#include "store/StoreRoot.h"

namespace android {

namespace {

bool isRegularOrBlock(mode_t mode) { return S_ISREG(mode) || S_ISBLK(mode); }

constexpr int kSafeFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The device path inside the host path |path|, or null (EXDEV) when |path| is not below |root|.
const char* belowRoot(const char* root, const char* path) {
    size_t length = strlen(root);
    if (strncmp(root, path, length) != 0) {
        errno = EXDEV;
        return nullptr;
    }
    return path + length;
}

void closeKeepingErrno(int fd) {
    int error = errno;
    close(fd);
    errno = error;
}

}  // namespace

int openFolderOf(const char* root, const char* path, const char** leaf) {
    const char* below = belowRoot(root, path);
    return below == nullptr ? -1 : openParentBeneath(root, below, leaf);
}

int openRegularFile(const char* root, const char* path, int flags, mode_t mode) {
    const char* leaf = nullptr;
    int dirFd = openFolderOf(root, path, &leaf);
    if (dirFd < 0) return -1;
    int fd = openRegularFileAt(dirFd, leaf, flags, mode);
    closeKeepingErrno(dirFd);
    return fd;
}

int openRegularFileAt(int dirFd, const char* name, int flags, mode_t mode) {
    return keepRegularFile(osSeam().openat(dirFd, name, flags | kSafeFlags, mode), osSeam().fstat);
}

int openRegularBelow(StoreRoot& root, const char* path, int flags, mode_t mode) {
    int rootFd = root.descriptor();
    if (rootFd < 0) return -1;
    return keepRegularFile(
        osSeam().openBeneath(rootFd, path, flags | kSafeFlags, mode, LastComponent::kNoLink),
        osSeam().fstat);
}

int openRawPartitionBelow(StoreRoot& root, const char* path) {
    int rootFd = root.descriptor();
    if (rootFd < 0) return -1;
    return keepFileOfKind(
        osSeam().openPartition(rootFd, root.isSystemRoot(), path, O_RDWR | O_NONBLOCK),
        isRegularOrBlock, ENOTBLK, osSeam().fstat);
}

int openRawPartition(const char* root, const char* path) {
    const char* leaf = nullptr;
    const char* below = belowRoot(root, path);
    int dirFd = below == nullptr ? -1 : openParentInRoot(root, below, &leaf);
    if (dirFd < 0) return -1;
    // No O_NOFOLLOW: the by-name link is how a device names its partitions.
    int fd = keepFileOfKind(osSeam().openat(dirFd, leaf, O_RDWR | O_NONBLOCK | O_CLOEXEC, 0),
                            isRegularOrBlock, ENOTBLK, osSeam().fstat);
    closeKeepingErrno(dirFd);
    return fd;
}

}  // namespace android
