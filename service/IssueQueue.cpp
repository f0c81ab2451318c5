// Links items through their own mNext, first in, first out, without allocating or freeing any.
#define LOG_TAG "ZuDiagnoseService"

#include <IssueQueue.h>

namespace android {

IssueQueue::IssueQueue() : mHead(nullptr), mTail(nullptr) {}

void IssueQueue::queue(IssueItem* item) {
    if (mTail == nullptr) {
        mHead = item;
    } else {
        mTail->mNext = item;
    }
    mTail = item;
}

IssueItem* IssueQueue::dequeue() {
    IssueItem* item = mHead;
    if (item == nullptr) return nullptr;
    mHead = item->mNext;
    // Otherwise the next queue() would append to the item just handed out.
    if (mHead == nullptr) mTail = nullptr;
    item->mNext = nullptr;
    return item;
}

}  // namespace android
