// Fills one constant table, mostly with thin forwards to the system's calls, and publishes it
// through an atomic pointer. Code that goes through osSeam() picks up the table in force at that
// moment, so swapping the pointer redirects it without any change at the call. Each override puts
// back the table it displaced, so nested ones must end in the reverse order of their making.
#define LOG_TAG "ZuDiagnoseService"

#include "service/OsSeam.h"

#include <android-base/properties.h>
#include <cutils/properties.h>
#include <diagnose/DeviceEnvironment.h>
#include <diagnose/OpenBeneath.h>
#include <fcntl.h>
#include <unistd.h>
#include <utils/Timers.h>

#include <atomic>

namespace android {

namespace {

using std::chrono::milliseconds;

// Plain functions of the table's types: some of the system's are variadic or fortified inlines.
int realOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    return ::openat(dirFd, path, flags, mode);
}
int realFstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int realFstatat(int dirFd, const char* path, struct stat* status, int flags) {
    return ::fstatat(dirFd, path, status, flags);
}
// The 64-bit call keeps offsets past 2 GiB intact where off_t has only 32 bits.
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

int64_t realRealtimeNow() { return systemTime(SYSTEM_TIME_REALTIME); }
int realQueryFileSystem(const char* path, struct statfs* out) { return ::statfs(path, out); }

CaptureLimits defaultCaptureLimits() {
    const milliseconds all = environment::captureLimitOverride();
    // One positive override replaces all three limits alike. Otherwise the defaults bound a
    // capture child to 60 + 60 + 4 * 20 = 200 seconds.
    if (all.count() > 0) return {all, all, all};
    return {std::chrono::seconds(20), std::chrono::seconds(60), std::chrono::seconds(60)};
}

std::chrono::steady_clock::time_point realElapsedNow() { return std::chrono::steady_clock::now(); }
int realSetProperty(const char* key, const char* value) { return property_set(key, value); }
bool realWaitForProperty(const std::string& key, const std::string& expected, milliseconds limit) {
    return base::WaitForProperty(key, expected, limit);
}
// Null attributes give a joinable thread, so the starter has to join or detach it.
int realStartThread(pthread_t* thread, void* (*start)(void*), void* arg) {
    return pthread_create(thread, nullptr, start, arg);
}

// Filled by position, so the entries must keep the order of OsSeam's fields. The nullptr is
// beforeCreationRename: no hook runs there outside tests. The capture limits are worked out once,
// when this table is initialised, and not at each capture.
const OsSeam kRealOsSeam = {
    realOpenat,
    openBeneathAt,
    openPartitionAt,
    realFstat,
    realFstatat,
    realLseek,
    realRead,
    realWrite,
    realFchmod,
    realFchown,
    realFsync,
    realRenameat,
    realUnlinkat,
    nullptr,
    realRealtimeNow,
    realQueryFileSystem,
    defaultCaptureLimits(),
    realElapsedNow,
    realSetProperty,
    realWaitForProperty,
    realStartThread,
    std::chrono::milliseconds(100),
};

std::atomic<const OsSeam*> gOsSeam{&kRealOsSeam};

}  // namespace

const OsSeam& realOsSeam() { return kRealOsSeam; }

const OsSeam& osSeam() { return *gOsSeam.load(std::memory_order_relaxed); }

// The exchange installs |table| and fetches the displaced one in a single step; only the pointer
// is kept, not a copy.
ScopedOsSeam::ScopedOsSeam(const OsSeam& table)
    : mPrevious(gOsSeam.exchange(&table, std::memory_order_relaxed)) {}

ScopedOsSeam::~ScopedOsSeam() { gOsSeam.store(mPrevious, std::memory_order_relaxed); }

}  // namespace android
