// Transfers on the diagnose file and the raw mirror: every seek, read and write is one call
// that must move exactly what was asked, never looped to complete a partial transfer. All of
// them go through the store's system call seam (service/OsSeam.h). Heap-free, so a forked child
// (the record report) may use them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <optional>

namespace android {

// Why a seek or transfer failed, for the end of a log message: the system's error text when
// the call failed, otherwise what it did instead ("moved 896 of 1552 bytes", "ended at 0").
// Holds its text inline (no heap), so a forked child may use it.
class IoError {
public:
    static IoError ofTransfer(ssize_t result, size_t wanted);
    static IoError ofSeek(int64_t result);
    const char* c_str() const { return mText; }

private:
    IoError() = default;
    char mText[96];
};

// Where a transfer at an offset stopped: at the seek, or at the one read or write after it,
// whose result |moved| is (-1 when it failed, or when the seek failed and it never ran).
struct TransferFailure {
    bool atSeek;
    ssize_t moved;
    IoError why;  // the end of the caller's own message
};

// The transfers themselves: a 64-bit seek of |fd| to |offset| from the start (where off_t has
// 32 bits, the record offset of a far-off type cut to off_t could land on another record: type
// -268435455 on the record of type 1), then one read(2) or write(2) of |size| bytes. errno is
// cleared before each call, so a short transfer is not mistaken for the last failure. Nothing
// when all |size| bytes moved; no undo here.
std::optional<TransferFailure> seekAndRead(int fd, int64_t offset, void* buffer, size_t size);
std::optional<TransferFailure> seekAndWrite(int fd, int64_t offset, const void* data, size_t size);

// After a write at |offset| that moved only |written| bytes (0 < |written|) of what it was
// asked, puts the first |written| bytes of |previous| (what stood there before) back, so a
// short write leaves the old bytes and never a mix of old and new ones. The write stays a
// failure: nothing is completed or retried. Logs "%s: restore of '%s' after a short write
// failed, %s" for |operation| and |path| when the old bytes could not be put back; false then.
bool undoShortWrite(int fd, int64_t offset, const void* previous, ssize_t written,
                    const char* operation, const char* path);

// The store's one read: seekAndRead; on failure |report(failure)| logs the caller's own message.
// True when all |size| bytes were read.
template <typename Report>
bool readAt(int fd, int64_t offset, void* buffer, size_t size, Report report) {
    std::optional<TransferFailure> failure = seekAndRead(fd, offset, buffer, size);
    if (failure) report(*failure);
    return !failure;
}

// The store's one write: seekAndWrite; on failure |report(failure)| logs the caller's own
// message, and then a short write puts |previous| back (null: the old bytes are not known and
// the short write stays), a failed restore logged after the caller's line for |operation| and
// |path| (anything whose c_str() gives the path: asked only for that message). True when all
// |size| bytes were written.
template <typename Path, typename Report>
bool writeAt(int fd, int64_t offset, const void* data, size_t size, const void* previous,
             const char* operation, const Path& path, Report report) {
    std::optional<TransferFailure> failure = seekAndWrite(fd, offset, data, size);
    if (!failure) return true;
    report(*failure);
    if (previous != nullptr) {
        undoShortWrite(fd, offset, previous, failure->moved, operation, path.c_str());
    }
    return false;
}

// remove(3) through the seam: unlinks |name| in the folder |dirFd|, or removes it as a
// directory when it is one.
int removePath(int dirFd, const char* name);

}  // namespace android
