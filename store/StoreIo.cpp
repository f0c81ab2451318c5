#define LOG_TAG "ZuDiagnoseService"

#include "store/StoreIo.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "service/OsSeam.h"

namespace android {

int64_t seekFromStart(int fd, int64_t offset) {
    errno = 0;
    return osSeam().lseek(fd, offset, SEEK_SET);
}

ssize_t readOnce(int fd, void* buffer, size_t size) {
    errno = 0;
    return osSeam().read(fd, buffer, size);
}

ssize_t writeOnce(int fd, const void* buffer, size_t size) {
    errno = 0;
    return osSeam().write(fd, buffer, size);
}

int removePath(int dirFd, const char* name) {
    // As remove(3) does: a directory is removed as one.
    const OsSeam& calls = osSeam();
    if (calls.unlinkat(dirFd, name, 0) == 0) return 0;
    if (errno != EISDIR) return -1;
    return calls.unlinkat(dirFd, name, AT_REMOVEDIR);
}

IoError IoError::ofTransfer(ssize_t result, size_t wanted) {
    IoError error;
    if (result < 0) {
        snprintf(error.mText, sizeof(error.mText), "%s", strerror(errno));
    } else {
        snprintf(error.mText, sizeof(error.mText), "moved %zd of %zu bytes", result, wanted);
    }
    return error;
}

IoError IoError::ofSeek(int64_t result) {
    IoError error;
    if (result < 0) {
        snprintf(error.mText, sizeof(error.mText), "%s", strerror(errno));
    } else {
        snprintf(error.mText, sizeof(error.mText), "ended at %" PRId64 " instead", result);
    }
    return error;
}

bool undoShortWrite(int fd, int64_t offset, const void* previous, ssize_t written,
                    const char* operation, const char* path) {
    if (written <= 0) return true;
    int64_t end = seekFromStart(fd, offset);
    if (end != offset) {
        ALOGE("%s: restore of '%s' after a short write failed, %s", operation, path,
              IoError::ofSeek(end).c_str());
        return false;
    }
    ssize_t restored = writeOnce(fd, previous, static_cast<size_t>(written));
    if (restored != written) {
        ALOGE("%s: restore of '%s' after a short write failed, %s", operation, path,
              IoError::ofTransfer(restored, static_cast<size_t>(written)).c_str());
        return false;
    }
    return true;
}

}  // namespace android
