// A log line that may repeat as fast as a fault recurs (a failing accept, a refused client)
// must not fill the log. A RateLimitedLog lets one such line through per interval and counts
// the others; the count is logged as a line of its own, "<prefix>: N similar messages
// suppressed", before the next line that goes through, or by flush() once the interval is over.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace android {

class RateLimitedLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Lines go to liblog at |priority| under |tag|; |prefix| begins the count line and names
    // the kind of line counted ("binder: accept failed"). |clock| is for tests.
    RateLimitedLog(int priority, const char* tag, const char* prefix,
                   std::chrono::milliseconds interval,
                   Clock clock = std::chrono::steady_clock::now);
    RateLimitedLog(const RateLimitedLog&) = delete;
    RateLimitedLog& operator=(const RateLimitedLog&) = delete;

    // Logs the formatted line, unless a line went through less than the interval ago: then it
    // is only counted. Any thread.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs the count of lines held back, when there are any and the interval is over: for a
    // caller that sees the fault end. Any thread.
    void flush();

private:
    bool windowOpenLocked(std::chrono::steady_clock::time_point now) const;
    void logSuppressedLocked();

    const int mPriority;                        // immutable
    const std::string mTag;                     // immutable
    const std::string mPrefix;                  // immutable
    const std::chrono::milliseconds mInterval;  // immutable
    const Clock mClock;                         // immutable
    std::mutex mLock;
    bool mLogged = false;                         // guarded by mLock; a line went through
    std::chrono::steady_clock::time_point mLast;  // guarded by mLock; when it did
    size_t mSuppressed = 0;                       // guarded by mLock
};

}  // namespace android
