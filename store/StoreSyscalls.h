// The one seam over the system calls of the store: every call that the record update, the
// mirror write, the start-up check and the creation make goes through this table, so a test can
// make any one of them fail as a real failure would. The real calls unless a test installs its
// own table. Heap-free and lock-free, so a forked child (the record report) may use it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>

namespace android {

struct StoreSyscalls {
    int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
    int (*fstat)(int fd, struct stat* status);
    // With AT_SYMLINK_NOFOLLOW, lstat(2).
    int (*fstatat)(int dirFd, const char* path, struct stat* status, int flags);
    off64_t (*lseek)(int fd, off64_t offset, int whence);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* buffer, size_t size);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fsync)(int fd);
    int (*renameat)(int fromDirFd, const char* from, int toDirFd, const char* to);
    int (*unlinkat)(int dirFd, const char* path, int flags);
};

// The system's own calls.
extern const StoreSyscalls kRealStoreSyscalls;

extern std::atomic<const StoreSyscalls*> gStoreSyscalls;

// The table the store calls through; one load on the normal path.
inline const StoreSyscalls& storeSyscalls() {
    return *gStoreSyscalls.load(std::memory_order_relaxed);
}

// Tests only: the store's next operations call through |table| (null: the real calls), which
// must outlive them. Never while a store operation runs.
void setStoreSyscallsForTest(const StoreSyscalls* table);

}  // namespace android
