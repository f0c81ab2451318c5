// The one seam between the service and the operating system, as LevelDB's Env: one table of
// the system calls and limits that the store, the log capture and the modem log capture use,
// so that a test can make any call fail as a real failure would, move the clocks, fake the
// free space of /data, watch the property writes and use short limits, without waiting or
// filling a disk. The real calls and limits unless a test replaced the whole table with a
// ScopedOsSeam.
//
// Not part of the library's public API. Heap-free and lock-free: the table in force is one
// atomic pointer, read on binder threads, on the worker, on the capture timer's thread and in
// forked children.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <chrono>
#include <string>

namespace android {

// How long a capture child may wait or let a command run. Together they bound the life of every
// capture child: typeLockWait + slotWait + 4 * dump, a little over three minutes by default.
struct CaptureLimits {
    std::chrono::milliseconds dump;          // one dump command line, then its group is killed
    std::chrono::milliseconds typeLockWait;  // for another capture of the same type to end
    std::chrono::milliseconds slotWait;      // for one of the capture slots to come free
};

enum class LastComponent;  // <diagnose/OpenBeneath.h>

struct OsSeam {
    // The store: every call that the record update, the mirror write, the start-up check and
    // the creation make. fstatat with AT_SYMLINK_NOFOLLOW is lstat(2).
    int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
    // The record update's opens of the diagnose file and the raw partition from the device
    // root's descriptor: openBeneathAt and openPartitionAt of <diagnose/OpenBeneath.h>.
    int (*openBeneath)(int rootFd, const char* path, int flags, mode_t mode, LastComponent last);
    int (*openPartition)(int rootFd, bool systemRoot, const char* path, int flags);
    int (*fstat)(int fd, struct stat* status);
    int (*fstatat)(int dirFd, const char* path, struct stat* status, int flags);
    off64_t (*lseek)(int fd, off64_t offset, int whence);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* buffer, size_t size);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fsync)(int fd);
    int (*renameat)(int fromDirFd, const char* from, int toDirFd, const char* to);
    int (*unlinkat)(int dirFd, const char* path, int flags);
    // Runs inside createAndInitFile once the zero image is in the temporary file and before
    // that file is renamed into place (null: nothing), so a test can end the process there as a
    // kill -9 would.
    void (*beforeCreationRename)();

    // The log captures: the realtime clock in nanoseconds (systemTime(SYSTEM_TIME_REALTIME)),
    // statfs(2) of a host path (0, or -1 with errno set), and the capture children's limits.
    int64_t (*realtimeNow)();
    int (*queryFileSystem)(const char* path, struct statfs* out);
    CaptureLimits captureLimits;

    // The modem log capture: the capture timer's clock (elapsed time, never set back),
    // property_set(3), android::base::WaitForProperty (true when |key| held |expected| within
    // |limit|) and pthread_create(3), with which the capture timer starts its thread. A test's
    // replacement must be safe on any thread.
    std::chrono::steady_clock::time_point (*elapsedNow)();
    int (*setProperty)(const char* key, const char* value);
    bool (*waitForProperty)(const std::string& key, const std::string& expected,
                            std::chrono::milliseconds limit);
    int (*startThread)(pthread_t* thread, void* (*start)(void*), void* arg);

    // The reporting operations: how long one waits at most for the worker to make room in a
    // full queue (kQueueBound).
    std::chrono::milliseconds queueWaitLimit;
};

// The system's own calls and the default limits (capture: 20 s per dump, 60 s for the type's
// lock, 60 s for a slot; on a host the environment may set all three, see
// <diagnose/DeviceEnvironment.h>).
const OsSeam& realOsSeam();

// The table in force; one relaxed load on the normal path.
const OsSeam& osSeam();

// Tests only: while it lives, every call goes through |table| (start from a copy of
// realOsSeam()), which must outlive it; the table in force before comes back when it ends.
// Never made or ended while an operation of the service runs; overrides nest. A test may change
// a field of its table between operations, as it would a fake's switch.
class ScopedOsSeam {
public:
    explicit ScopedOsSeam(const OsSeam& table);
    ~ScopedOsSeam();
    ScopedOsSeam(const ScopedOsSeam&) = delete;
    ScopedOsSeam& operator=(const ScopedOsSeam&) = delete;

private:
    const OsSeam* const mPrevious;
};

}  // namespace android
