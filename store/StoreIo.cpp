#define LOG_TAG "ZuDiagnoseService"

#include "store/StoreIo.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace android {

int64_t seekFromStart(int fd, int64_t offset) {
    errno = 0;
    return lseek64(fd, offset, SEEK_SET);
}

ssize_t readOnce(int fd, void* buffer, size_t size) {
    errno = 0;
    return read(fd, buffer, size);
}

ssize_t writeOnce(int fd, const void* buffer, size_t size) {
    errno = 0;
    return write(fd, buffer, size);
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

}  // namespace android
