#define LOG_TAG "ZuDiagnoseService"

#include "store/CheckedOpen.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/StoreSyscalls.h"

namespace android {

namespace {

// Keeps |fd| when fstat finds a file that |accept| takes; otherwise closes it and gives -1 with
// errno |refusal| (EISDIR for a directory).
int keepIf(int fd, bool (*accept)(mode_t), int refusal) {
    if (fd < 0) return -1;
    struct stat status;
    if (storeSyscalls().fstat(fd, &status) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (accept(status.st_mode)) return fd;
    close(fd);
    errno = S_ISDIR(status.st_mode) ? EISDIR : refusal;
    return -1;
}

bool isRegular(mode_t mode) { return S_ISREG(mode); }
bool isRegularOrBlock(mode_t mode) { return S_ISREG(mode) || S_ISBLK(mode); }

constexpr int kSafeFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

int openRegularFile(const char* path, int flags, mode_t mode) {
    return keepIf(storeSyscalls().openat(AT_FDCWD, path, flags | kSafeFlags, mode), isRegular,
                  kWrongKindErrno);
}

int openRegularFileAt(int dirFd, const char* name, int flags, mode_t mode) {
    return keepIf(storeSyscalls().openat(dirFd, name, flags | kSafeFlags, mode), isRegular,
                  kWrongKindErrno);
}

int openRawPartition(const char* path) {
    // No O_NOFOLLOW: the by-name link is how a device names its partitions.
    return keepIf(storeSyscalls().openat(AT_FDCWD, path, O_RDWR | O_NONBLOCK | O_CLOEXEC, 0),
                  isRegularOrBlock, ENOTBLK);
}

}  // namespace android
