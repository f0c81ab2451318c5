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

int openRegularFileAt(int dirFd, const char* name, int flags, mode_t mode) {
    return keepRegularFile(osSeam().openat(dirFd, name, flags | kSafeFlags, mode), osSeam().fstat);
}

namespace {

// The two opens of a store file from the device root's descriptor |rootFd|, each one lookup
// below it.
int openRegularFrom(int rootFd, const char* path, int flags, mode_t mode) {
    return keepRegularFile(
        osSeam().openBeneath(rootFd, path, flags | kSafeFlags, mode, LastComponent::kNoLink),
        osSeam().fstat);
}

int openRawPartitionFrom(int rootFd, bool systemRoot, const char* path) {
    // No O_NOFOLLOW: the by-name link is how a device names its partitions.
    return keepFileOfKind(osSeam().openPartition(rootFd, systemRoot, path, O_RDWR | O_NONBLOCK),
                          isRegularOrBlock, ENOTBLK, osSeam().fstat);
}

// |open|(rootFd, device path) for the host path |path| below |root|, the root opened for it.
template <typename Open>
int openFromRoot(const char* root, const char* path, Open open) {
    const char* below = belowRoot(root, path);
    if (below == nullptr) return -1;
    int rootFd = openDeviceRootDirectory(root);
    if (rootFd < 0) return -1;
    int fd = open(rootFd, below);
    closeKeepingErrno(rootFd);
    return fd;
}

}  // namespace

int openRegularFile(const char* root, const char* path, int flags, mode_t mode) {
    return openFromRoot(root, path, [&](int rootFd, const char* below) {
        return openRegularFrom(rootFd, below, flags, mode);
    });
}

int openRawPartition(const char* root, const char* path) {
    return openFromRoot(root, path, [&](int rootFd, const char* below) {
        return openRawPartitionFrom(rootFd, isSystemRoot(root), below);
    });
}

int openRegularBelow(StoreRoot& root, const char* path, int flags, mode_t mode) {
    int rootFd = root.descriptor();
    return rootFd < 0 ? -1 : openRegularFrom(rootFd, path, flags, mode);
}

int openRawPartitionBelow(StoreRoot& root, const char* path) {
    int rootFd = root.descriptor();
    return rootFd < 0 ? -1 : openRawPartitionFrom(rootFd, root.isSystemRoot(), path);
}

}  // namespace android
