// A stop request shared by the simulator's threads, with a sleep that ends early on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zudevice {

class StopFlag {
public:
    void stop() {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopped = true;
        mChanged.notify_all();
    }
    // Clears the request, for a service started again after a stop.
    void reset() {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopped = false;
    }
    bool stopped() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStopped;
    }
    // Sleeps |duration| or until stopped; false when stopped.
    bool sleepFor(std::chrono::milliseconds duration) const {
        std::unique_lock<std::mutex> lock(mMutex);
        return !mChanged.wait_for(lock, duration, [this] { return mStopped; });
    }

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    bool mStopped = false;  // guarded by mMutex
};

}  // namespace zudevice
