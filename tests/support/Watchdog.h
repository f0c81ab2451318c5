// A limit for a wait that cannot be given one of its own (a thread's join, a call into the code
// under test that may follow or block for ever): when the guarded step has not ended within its
// limit, the test program ends at once with a message naming the test and what it waited for,
// so a fault shows within seconds rather than at the test runner's limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace android {
namespace testing {

class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::string what);
    ~Watchdog();  // the step ended in time
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mEnded = false;  // guarded by mLock
    std::thread mThread;
};

}  // namespace testing
}  // namespace android
