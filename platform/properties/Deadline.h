// A point on the steady clock that a wait must not pass; milliseconds::max() means never.
#pragma once

#include <limits.h>

#include <algorithm>
#include <chrono>

namespace android {
namespace hostprops {

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) {
        using namespace std::chrono;
        auto now = steady_clock::now();
        // Anything that would overflow the clock's range waits for ever, as max() does.
        mForever = limit >= duration_cast<milliseconds>(steady_clock::time_point::max() - now);
        mWhen = mForever ? steady_clock::time_point::max()
                         : now + std::max(limit, milliseconds::zero());
    }

    bool passed() const { return !mForever && std::chrono::steady_clock::now() >= mWhen; }

    // The time left as a poll(2) timeout: -1 for ever, else whole milliseconds rounded up, so
    // a wait never ends before the deadline.
    int pollTimeout() const {
        using namespace std::chrono;
        if (mForever) return -1;
        auto left = mWhen - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return 0;
        auto ms = duration_cast<milliseconds>(left + milliseconds(1) - steady_clock::duration(1));
        return ms.count() > INT_MAX ? INT_MAX : static_cast<int>(ms.count());
    }

private:
    bool mForever;                                // immutable
    std::chrono::steady_clock::time_point mWhen;  // immutable
};

}  // namespace hostprops
}  // namespace android
