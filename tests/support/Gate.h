// A gate that a test holds a thread at until it lets it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace android {
namespace testing {

// Closed until the test or a held thread opens it; waitOpen waits up to 10 s and says whether
// it opened, so a call held at a gate never outlives the test.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> held(mLock);
        mOpen = true;
        mChanged.notify_all();
    }
    bool waitOpen() {
        std::unique_lock<std::mutex> held(mLock);
        return mChanged.wait_for(held, std::chrono::seconds(10), [&] { return mOpen; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mOpen = false;
};

}  // namespace testing
}  // namespace android
