// Taking mLock, the service's one lock: most holds last a few microseconds, less than the
// kernel needs to put a waiter to sleep and wake it again, so a caller first retries for a
// moment and only then sleeps in lock(). A scoped capability, so clang's thread-safety analysis
// knows the lock is held from here to the end of the scope.
#pragma once

#include <utils/Mutex.h>

namespace android {

class SCOPED_CAPABILITY BriefSpinAutolock {
public:
    explicit BriefSpinAutolock(Mutex& lock) ACQUIRE(lock) : mLock(lock) {
        for (int i = 0; i < kTries; ++i) {
            if (mLock.tryLock() == 0) return;
            relax();
        }
        mLock.lock();
    }
    ~BriefSpinAutolock() RELEASE() { mLock.unlock(); }
    BriefSpinAutolock(const BriefSpinAutolock&) = delete;
    BriefSpinAutolock& operator=(const BriefSpinAutolock&) = delete;

private:
    // Some ten microseconds of retries in all, about what a sleep and a wake-up cost here.
    static constexpr int kTries = 256;

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        __asm__ __volatile__("yield");
#endif
    }

    Mutex& mLock;
};

}  // namespace android
