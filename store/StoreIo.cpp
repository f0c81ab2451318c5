// Moves a block at a given offset with one seek and one transfer, and turns any outcome but a full
// move into a TransferFailure carrying its log text. Reads and writes share seekAndMove and differ
// only in the call handed to it. undoShortWrite goes back through seekAndWrite to restore old
// bytes.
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

namespace {

// The seek's result: a success only when it equals |offset|.
int64_t seekFromStart(int fd, int64_t offset) {
    errno = 0;
    return osSeam().lseek(fd, offset, SEEK_SET);
}

template <typename Move>
std::optional<TransferFailure> seekAndMove(int fd, int64_t offset, size_t size, Move move) {
    const int64_t end = seekFromStart(fd, offset);
    // Stops before any byte moves; the -1 makes undoShortWrite return at once, as there is nothing
    // to put back.
    if (end != offset) return TransferFailure{true, -1, IoError::ofSeek(end)};
    errno = 0;
    const ssize_t moved = move();
    // A read at the end of the file returns 0 and so fails too, unless |size| is 0.
    if (moved != static_cast<ssize_t>(size)) {
        return TransferFailure{false, moved, IoError::ofTransfer(moved, size)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<TransferFailure> seekAndRead(int fd, int64_t offset, void* buffer, size_t size) {
    return seekAndMove(fd, offset, size, [&] { return osSeam().read(fd, buffer, size); });
}

std::optional<TransferFailure> seekAndWrite(int fd, int64_t offset, const void* data, size_t size) {
    return seekAndMove(fd, offset, size, [&] { return osSeam().write(fd, data, size); });
}

int removePath(int dirFd, const char* name) {
    // As remove(3) does: a directory is removed as one.
    const OsSeam& calls = osSeam();
    if (calls.unlinkat(dirFd, name, 0) == 0) return 0;
    // Linux reports EISDIR when asked to unlink a directory; any other errno stays for the caller.
    // The second call removes only an empty directory.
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
    // After 896 of 1552 bytes, only those 896 are rewritten; the rest were never touched.
    std::optional<TransferFailure> failure =
        seekAndWrite(fd, offset, previous, static_cast<size_t>(written));
    if (!failure) return true;
    ALOGE("%s: restore of '%s' after a short write failed, %s", operation, path,
          failure->why.c_str());
    return false;
}

}  // namespace android
