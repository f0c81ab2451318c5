// Supplies the table of real system calls and the pointer that decides which table storeSyscalls()
// returns. The pointer starts at the real table, a test may swap it, and null brings the real one
// back.
#define LOG_TAG "ZuDiagnoseService"

#include "store/StoreSyscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace android {

namespace {

// Plain functions of the table's types: some of the system's are variadic or fortified inlines.
int realOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    return ::openat(dirFd, path, flags, mode);
}
int realFstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int realFstatat(int dirFd, const char* path, struct stat* status, int flags) {
    return ::fstatat(dirFd, path, status, flags);
}
// lseek64 keeps the offset at 64 bits even where off_t has 32.
off64_t realLseek(int fd, off64_t offset, int whence) { return ::lseek64(fd, offset, whence); }
ssize_t realRead(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t realWrite(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }
int realFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int realFchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int realFsync(int fd) { return ::fsync(fd); }
int realRenameat(int fromDirFd, const char* from, int toDirFd, const char* to) {
    return ::renameat(fromDirFd, from, toDirFd, to);
}
int realUnlinkat(int dirFd, const char* path, int flags) { return ::unlinkat(dirFd, path, flags); }

}  // namespace

// Entries are matched by position, so they must stand in the order of the members of
// StoreSyscalls.
const StoreSyscalls kRealStoreSyscalls = {
    realOpenat, realFstat,  realFstatat, realLseek,    realRead,     realWrite,
    realFchmod, realFchown, realFsync,   realRenameat, realUnlinkat,
};

std::atomic<const StoreSyscalls*> gStoreSyscalls{&kRealStoreSyscalls};

void setStoreSyscallsForTest(const StoreSyscalls* table) {
    // Relaxed order makes the pointer swap atomic but does not publish the table's contents to
    // other threads, so the table must be filled and the store idle beforehand.
    gStoreSyscalls.store(table != nullptr ? table : &kRealStoreSyscalls, std::memory_order_relaxed);
}

}  // namespace android
