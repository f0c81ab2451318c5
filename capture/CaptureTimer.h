// The capture timer of the modem log capture: one per process, shared by all captures. It
// expires once, a given delay after it was armed, on the capture timer's clock (elapsed time,
// see service/OsSeam.h); arming it while an expiry is pending drops that expiry and starts the
// delay afresh. Each expiry runs its action on the timer's own thread, an ordinary thread, never
// in a signal handler; an expiry that falls due while an earlier action still runs waits for it.
//
// Not part of the library's public API. Every member may be called from any thread; none holds
// the timer's internal mutex while an action runs, so an action may take other locks (mLock).
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace android {

class CaptureTimer {
public:
    using Action = void (*)();

    CaptureTimer() = default;
    CaptureTimer(const CaptureTimer&) = delete;
    CaptureTimer& operator=(const CaptureTimer&) = delete;

    // Arms the timer to run |action| once, |delay| from now, dropping any pending expiry. Arming
    // fails, and nothing is then pending, only when the timer's thread (started by the first
    // arming) could not be started; a later arming tries again. True when armed.
    bool arm(std::chrono::milliseconds delay, Action action);

    // Drops a pending expiry; an action already running goes on. For hosts and tests.
    void disarm();

    // Makes the timer read its clock again at once; for a test clock that jumps forward.
    void clockChanged();

    bool pending() const;
    // True while an action runs.
    bool running() const;
    // How many actions have run to their end.
    uint64_t expiries() const;

private:
    static void* threadMain(void* timer);
    void loop();
    // Starts the timer's thread unless it runs; false when it could not be started.
    bool startThreadLocked();

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mThreadStarted = false;                      // guarded by mMutex
    bool mPending = false;                            // guarded by mMutex
    std::chrono::steady_clock::time_point mDeadline;  // guarded by mMutex
    Action mAction = nullptr;                         // guarded by mMutex
    bool mRunning = false;                            // guarded by mMutex
    uint64_t mExpiries = 0;                           // guarded by mMutex
};

// The process-wide capture timer. It is never destroyed, so its thread may outlive main().
CaptureTimer& captureTimer();

}  // namespace android
