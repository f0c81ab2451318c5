#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <log/log.h>
#include <sched.h>
#include <stdlib.h>
#include <zuf/feature.h>

#include "service/BriefSpinAutolock.h"
#include "service/TypeLogLine.h"
#include "store/StoreRoot.h"

namespace android {

namespace {
constexpr const char* kWorkerName = "ZuDiagnoseService";
constexpr int32_t kWorkerPriority = -8;  // the platform's urgent-display priority

// The worker's part for one item taken off the queue: merged into the file and mirror, freed.
void storeItem(ZuDiagnoseService* service, IssueItem* item) {
    logLineWithType(LOG_TAG, "threadLoop: get issue item...", item->mType);
    service->onIssueCome(item);
    delete item;
}
}  // namespace

ZuDiagnoseService::ZuDiagnoseService()
    : Thread(true),
      mDiagFilePath(kDiagFilePath),
      mLogRootDir("/data/zudiagnose"),
      mRawDevicePath(kRawDevicePath),
      mStoreRoot(std::make_unique<StoreRoot>()) {}

// A started worker holds a strong reference, so this only runs for a service whose worker
// never started; what is still queued is released with it.
ZuDiagnoseService::~ZuDiagnoseService() {
    while (IssueItem* item = mIssueQueue.dequeue()) delete item;
}

sp<Looper> ZuDiagnoseService::getLooper() const { return mLooper; }

void ZuDiagnoseService::onFirstRef() {
    ALOGI("%s: starting...", "onFirstRef");
    mLooper = new Looper(false);
    if (getBoolFeature(kDiagFeatureId)) {
        ALOGD("ZuDiagnoseService enable");
        checkUpdate();
        readIssue();
    }
    run(kWorkerName, kWorkerPriority, 0);
}

void ZuDiagnoseService::abortOnceDrained() {
    // mLock is taken for good: a report that comes now waits for it until the process has
    // ended, and its caller gets a transport error, never a 0 for a report that nobody will
    // store (a device's binder threads go on serving calls during a stop). What is queued, at
    // most a full queue, is stored first, in its order.
    mLock.lock();
    while (IssueItem* item = mIssueQueue.dequeue()) {
        --mQueueLength;
        storeItem(this, item);
    }
    ALOGW("%s: Exiting ZuDiagnoseService::threadLoop => aborting...", "threadLoop");
    abort();
}

bool ZuDiagnoseService::threadLoop() {
    // SCHED_BATCH keeps the priority -8 (its share of the CPU) but its wake-up no longer
    // preempts the thread running where it wakes, which is often the caller that woke it while
    // holding mLock: the worker would then wait for that very lock. Failing, it stays as it is.
    struct sched_param normal = {};
    sched_setscheduler(0, SCHED_BATCH, &normal);
    ALOGD("%s: thread starting...", "threadLoop");
    for (;;) {
        mLooper->pollOnce(-1, nullptr, nullptr, nullptr);
        // One drain pass: items queued while it runs are taken by it too, in arrival order.
        // mLock is held only to take one item off the queue, never while an item is stored.
        for (;;) {
            IssueItem* item;
            {
                BriefSpinAutolock lock(mLock);
                item = mIssueQueue.dequeue();
                if (item != nullptr) --mQueueLength;
                // Half-empty before the waiting callers go on, so the worker then stores a
                // stretch undisturbed instead of waking one caller per item.
                if (mRoomWaiters > 0 && mQueueLength <= kQueueBound / 2) mQueueRoom.broadcast();
            }
            if (item == nullptr) break;
            storeItem(this, item);
            // Asked after each item too: under a flood that goes on a pass never ends.
            if (exitPending()) abortOnceDrained();
        }
        if (exitPending()) abortOnceDrained();
    }
}

}  // namespace android
