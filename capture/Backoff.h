// The pause between two looks at something another process will change (a lock coming free,
// a command ending): 1 ms at first, doubling up to 16 ms, never past a deadline.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>

namespace android {

class Backoff {
public:
    using Clock = std::chrono::steady_clock;

    explicit Backoff(std::chrono::milliseconds limit) : mDeadline(Clock::now() + limit) {}

    // Pauses and returns true, or returns false at once when the deadline has passed.
    bool pause() {
        const Clock::time_point now = Clock::now();
        if (now >= mDeadline) return false;
        const std::chrono::nanoseconds length =
            std::min<std::chrono::nanoseconds>(mNext, mDeadline - now);
        struct timespec time = {static_cast<time_t>(length.count() / 1000000000),
                                static_cast<long>(length.count() % 1000000000)};
        nanosleep(&time, nullptr);
        mNext = std::min(mNext * 2, std::chrono::milliseconds(16));
        return true;
    }

private:
    const Clock::time_point mDeadline;
    std::chrono::milliseconds mNext{1};
};

}  // namespace android
