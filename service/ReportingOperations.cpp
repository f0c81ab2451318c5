// Turns four reporting calls into queued items for the worker thread, so a returned 0 means
// queued, or skipped with the switch off, but not yet stored. Each call enters the frame and, with
// the switch on, hands over to reportLocked, which waits for room, stamps the time, queues the
// item and wakes the worker.
#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <log/log.h>
#include <string.h>
#include <time.h>

#include <chrono>

#include "service/CommonFrame.h"
#include "service/OsSeam.h"

namespace android {

// |out| needs room for kTimeTextSize bytes, as the whole buffer is copied; it becomes an empty
// string if the conversion fails.
void ZuDiagnoseService::getSystemTime(char* out) {
    char text[kTimeTextSize] = {};
    time_t now = time(nullptr);
    struct tm local;
    // localtime_r: safe on any thread, unlike localtime.
    if (localtime_r(&now, &local) != nullptr) {
        strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    }
    memcpy(out, text, sizeof(text));
}

// The bound is soft: once queueWaitLimit has passed, the caller goes on and queues its item even
// if the queue is still full.
void ZuDiagnoseService::waitForQueueRoomLocked() {
    if (mQueueLength < kQueueBound) return;
    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + osSeam().queueWaitLimit;
    // The worker broadcasts mQueueRoom only while this is above zero and the queue is at most half
    // full.
    ++mRoomWaiters;
    while (mQueueLength >= kQueueBound) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        // Gives up mLock while waiting, without which the worker could not take items off. Waking
        // proves nothing, since other callers may have refilled the queue, so the loop checks the
        // length and the remaining time again.
        mQueueRoom.waitRelative(mLock,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
    --mRoomWaiters;
}

int32_t ZuDiagnoseService::reportLocked(const char* operation, int32_t type, const char* desc,
                                        int32_t count, bool accumulate) {
    // Before the time is taken, so the items stay in the order of their times.
    waitForQueueRoomLocked();
    char now[kTimeTextSize];
    getSystemTime(now);
    char cut[kDescTextSize] = {};
    if (desc == nullptr) {
        ALOGI("%s: type = %d, count = %d, time_now = %s", operation, type, count, now);
    } else {
        ALOGI("%s: type = %d, issue_desc = %s, time_now = %s", operation, type, desc, now);
        if (strlen(desc) >= kDescTextSize) {
            ALOGW("%s: sizeof issue_desc is overflow(>=128 bytes), trim to 128 bytes", operation);
        }
        // Stops one byte short, so the zeroed array keeps its terminator. A null |desc| leaves
        // |cut| empty, since IssueItem needs a real string.
        strncpy(cut, desc, sizeof(cut) - 1);
    }
    // The queue now owns the item; the worker deletes it after storing it.
    mIssueQueue.queue(new IssueItem(type, now, accumulate, cut, count));
    if (++mQueueLength > mQueuePeak) mQueuePeak = mQueueLength;
    mLooper->wake();
    return 0;
}

int32_t ZuDiagnoseService::addIssueCount(int32_t type, int32_t count) {
    CommonFrame frame(mLock);
    return frame.featureOn() ? reportLocked("addIssueCount", type, nullptr, count, true) : 0;
}

int32_t ZuDiagnoseService::setIssueNumber(int32_t type, int32_t count) {
    CommonFrame frame(mLock);
    return frame.featureOn() ? reportLocked("setIssueNumber", type, nullptr, count, false) : 0;
}

int32_t ZuDiagnoseService::writeDiagData(int32_t type, const char* desc) {
    CommonFrame frame(mLock);
    // The count is fixed at 1; setDiagData takes one from its caller.
    return frame.featureOn() ? reportLocked("writeDiagData", type, desc, 1, true) : 0;
}

int32_t ZuDiagnoseService::setDiagData(int32_t type, const char* desc, int32_t count) {
    CommonFrame frame(mLock);
    return frame.featureOn() ? reportLocked("setDiagData", type, desc, count, false) : 0;
}

}  // namespace android
