// Keeps one deadline and one action under mMutex, and has a single thread wait for them on mWake.
// Callers change that state and signal; the thread then rereads all of it, so a wake-up by itself
// decides nothing. On expiry the mutex is released for the action and retaken to record its end.
#define LOG_TAG "ZuDiagnoseService"

#include "capture/CaptureTimer.h"

#include "service/OsSeam.h"

namespace android {

bool CaptureTimer::arm(std::chrono::milliseconds delay, Action action) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!startThreadLocked()) return false;
    mDeadline = osSeam().elapsedNow() + delay;
    mAction = action;
    mPending = true;
    mWake.notify_all();
    return true;
}

void CaptureTimer::disarm() {
    std::lock_guard<std::mutex> lock(mMutex);
    mPending = false;
    mWake.notify_all();
}

void CaptureTimer::clockChanged() {
    std::lock_guard<std::mutex> lock(mMutex);
    mWake.notify_all();
}

bool CaptureTimer::pending() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPending;
}

bool CaptureTimer::running() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRunning;
}

uint64_t CaptureTimer::expiries() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mExpiries;
}

// The caller holds mMutex, so two first armings at once cannot start two threads.
bool CaptureTimer::startThreadLocked() {
    if (mThreadStarted) return true;
    pthread_t thread;
    if (osSeam().startThread(&thread, &CaptureTimer::threadMain, this) != 0) {
        return false;
    }
    // Nobody joins it: it serves the process until the process ends.
    pthread_detach(thread);
    mThreadStarted = true;
    return true;
}

void* CaptureTimer::threadMain(void* timer) {
    static_cast<CaptureTimer*>(timer)->loop();
    return nullptr;
}

void CaptureTimer::loop() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        if (!mPending) {
            mWake.wait(lock);
            continue;
        }
        // Armed at 0 ms for 30000 and again at 10000, the thread wakes at 10000, finds the
        // deadline at 40000 and waits 30000 more.
        const auto now = osSeam().elapsedNow();
        if (now < mDeadline) {
            // Woken early by a re-arming, a disarming or a clock change: look again.
            mWake.wait_for(lock, mDeadline - now);
            continue;
        }
        // Cleared before the unlock, so an arming made while the action runs, even by the action
        // itself, is kept for the next pass.
        mPending = false;
        mRunning = true;
        // Copied because arm() may replace mAction once the mutex is released.
        Action action = mAction;
        lock.unlock();
        action();
        lock.lock();
        mRunning = false;
        ++mExpiries;
        mWake.notify_all();
    }
}

CaptureTimer& captureTimer() {
    // Never destroyed: its thread may still wait on it while the process exits.
    static CaptureTimer* timer = new CaptureTimer;
    return *timer;
}

}  // namespace android
