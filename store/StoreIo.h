// Transfers on the diagnose file and the raw mirror: every seek, read and write is one call
// that must move exactly what was asked, never looped to complete a partial transfer. All of
// them go through the store's system call seam (service/OsSeam.h).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace android {

// Seeks |fd| to |offset| from the start; the seek's result, which is a success only when it
// equals |offset|. Always a 64-bit seek: where off_t has 32 bits, the record offset of a far-off
// type cut to off_t could land on another record (type -268435455 on the record of type 1).
int64_t seekFromStart(int fd, int64_t offset);
// One read(2) or write(2) call; the call's result. errno is cleared first so that a short
// transfer is not mistaken for the last failure.
ssize_t readOnce(int fd, void* buffer, size_t size);
ssize_t writeOnce(int fd, const void* buffer, size_t size);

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

// After a write at |offset| that moved only |written| bytes (0 < |written|) of what it was
// asked, puts the first |written| bytes of |previous| (what stood there before) back, so a
// short write leaves the old bytes and never a mix of old and new ones. The write stays a
// failure: nothing is completed or retried. False, with "%s: restore of '%s' after a short
// write failed, %s" logged for |operation| and |path|, when the old bytes could not be put back.
bool undoShortWrite(int fd, int64_t offset, const void* previous, ssize_t written,
                    const char* operation, const char* path);

// remove(3) through the seam: unlinks |name| in the folder |dirFd|, or removes it as a
// directory when it is one.
int removePath(int dirFd, const char* name);

}  // namespace android
