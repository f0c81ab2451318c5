#define LOG_TAG "ZuDiagnoseService"

#include "store/StoreIo.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "store/StoreSyscalls.h"

namespace android {

int64_t seekFromStart(int fd, int64_t offset) {
    errno = 0;
    return storeSyscalls().lseek(fd, offset, SEEK_SET);
}

ssize_t readOnce(int fd, void* buffer, size_t size) {
    errno = 0;
    return storeSyscalls().read(fd, buffer, size);
}

ssize_t writeOnce(int fd, const void* buffer, size_t size) {
    errno = 0;
    return storeSyscalls().write(fd, buffer, size);
}

std::optional<IoError> undoShortWrite(int fd, int64_t offset, const void* previous,
                                      ssize_t written) {
    if (written <= 0) return std::nullopt;
    int64_t end = seekFromStart(fd, offset);
    if (end != offset) return IoError::ofSeek(end);
    ssize_t restored = writeOnce(fd, previous, static_cast<size_t>(written));
    if (restored != written) return IoError::ofTransfer(restored, static_cast<size_t>(written));
    return std::nullopt;
}

int removePath(const char* path) {
    // As remove(3) does: a directory is removed as one.
    const StoreSyscalls& calls = storeSyscalls();
    if (calls.unlinkat(AT_FDCWD, path, 0) == 0) return 0;
    if (errno != EISDIR) return -1;
    return calls.unlinkat(AT_FDCWD, path, AT_REMOVEDIR);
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
