#define LOG_TAG "ZuDiagnoseService"

#include "capture/CaptureLocks.h"

#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>

#include <mutex>

namespace android {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kOperation = "saveDiagLog";
// How often a blocked wait is interrupted to look at the other slots and at the deadline.
constexpr suseconds_t kTickMicros = 50000;

enum class Attempt { Taken, Busy, Failed };

// A byte of the lock file. 64 bits wide even where off_t has 32 (a 32-bit device): the lock of
// a negative type lies beyond 2^31, hence the flock64 requests below.
using LockByte = int64_t;

void onTick(int) {}

// While it lives, SIGALRM arrives every 50 ms and interrupts a blocking lock request with
// EINTR, so that no wait outlasts its deadline by more than a tick. Only capture children,
// which run nothing else, use it.
class Ticks {
public:
    Ticks() {
        struct sigaction action = {};
        action.sa_handler = &onTick;  // no SA_RESTART: the blocked call returns EINTR
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        const struct itimerval every = {{0, kTickMicros}, {0, kTickMicros}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Ticks() {
        // The handler stays, so a tick already on its way does no harm.
        const struct itimerval stop = {};
        setitimer(ITIMER_REAL, &stop, nullptr);
    }
};

Attempt lockByte(int fd, LockByte offset, bool wait) {
    struct flock64 lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    if (fcntl(fd, wait ? F_SETLKW64 : F_SETLK64, &lock) == 0) return Attempt::Taken;
    return errno == EACCES || errno == EAGAIN || errno == EINTR ? Attempt::Busy : Attempt::Failed;
}

// Takes one of the bytes |first| to |first| + |count| - 1, waiting up to |limit|: each round
// tries all of them, then blocks on one (the kernel wakes the waiter as soon as it is free)
// until the next tick.
Attempt lockOneOf(int fd, LockByte first, LockByte count, LockByte preferred, milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    Ticks ticks;
    for (;;) {
        for (LockByte i = 0; i < count; ++i) {
            const Attempt result = lockByte(fd, first + i, false);
            if (result != Attempt::Busy) return result;
        }
        if (Clock::now() >= deadline) return Attempt::Busy;
        const Attempt result = lockByte(fd, first + preferred % count, true);
        if (result != Attempt::Busy) return result;
    }
}

// True when taken; otherwise false after the warning for a lock that could not be taken.
bool takenOrWarned(Attempt result, int32_t type) {
    if (result == Attempt::Failed) {
        ALOGW("%s: type = %d, can not take the capture lock : %s", kOperation, type,
              strerror(errno));
    }
    return result == Attempt::Taken;
}

}  // namespace

int captureLockFile() {
    static std::mutex made;
    static int file = -1;
    std::lock_guard<std::mutex> guard(made);
    if (file < 0) file = memfd_create("zudiagnose-capture-locks", MFD_CLOEXEC);
    return file;
}

bool lockCaptureType(int lockFile, int32_t type, milliseconds limit) {
    const LockByte offset = kCaptureSlots + LockByte{static_cast<uint32_t>(type)};
    const Attempt result = lockOneOf(lockFile, offset, 1, 0, limit);
    if (result == Attempt::Busy) {
        ALOGW("%s: type = %d, another capture of this type still runs after %lld ms, give up",
              kOperation, type, static_cast<long long>(limit.count()));
    }
    return takenOrWarned(result, type);
}

bool takeCaptureSlot(int lockFile, int32_t type, milliseconds limit) {
    const Attempt result =
        lockOneOf(lockFile, 0, kCaptureSlots, LockByte{static_cast<uint32_t>(type)}, limit);
    if (result == Attempt::Busy) {
        ALOGW("%s: type = %d, no capture slot came free within %lld ms, give up", kOperation, type,
              static_cast<long long>(limit.count()));
    }
    return takenOrWarned(result, type);
}

}  // namespace android
