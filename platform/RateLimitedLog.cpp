// Lets one message through per interval and counts those held back. The count is printed just
// before the next message that passes, or by a flush once the interval is over. One mutex guards
// the count and the time.
#define LOG_TAG "ZuDiagnoseService"

#include <log/log.h>
#include <stdarg.h>
#include <zuhost/RateLimitedLog.h>

namespace android {

RateLimitedLog::RateLimitedLog(int priority, const char* tag, const char* prefix,
                               std::chrono::milliseconds interval, Clock clock)
    : mPriority(priority), mTag(tag), mPrefix(prefix), mInterval(interval), mClock(clock) {}

bool RateLimitedLog::windowOpenLocked(std::chrono::steady_clock::time_point now) const {
    // With an interval of 1000 ms and a message at 0, one at 999 is held back and one at 1000
    // passes.
    return !mLogged || now - mLast >= mInterval;
}

void RateLimitedLog::logSuppressedLocked() {
    __android_log_print(mPriority, mTag.c_str(), "%s: %zu similar messages suppressed",
                        mPrefix.c_str(), mSuppressed);
    mSuppressed = 0;
}

void RateLimitedLog::log(const char* format, ...) {
    std::lock_guard<std::mutex> lock(mLock);
    auto now = mClock();
    if (!windowOpenLocked(now)) {
        ++mSuppressed;
        return;
    }
    // Under the lock, so the count always comes right before the line it goes with.
    if (mSuppressed > 0) logSuppressedLocked();
    va_list args;
    va_start(args, format);
    __android_log_vprint(mPriority, mTag.c_str(), format, args);
    va_end(args);
    mLogged = true;
    mLast = now;
}

void RateLimitedLog::flush() {
    std::lock_guard<std::mutex> lock(mLock);
    auto now = mClock();
    if (mSuppressed == 0 || !windowOpenLocked(now)) return;
    logSuppressedLocked();
    // The summary opens a new interval too, so a message right after it is held back.
    mLast = now;
}

}  // namespace android
