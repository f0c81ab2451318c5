// The unbounded first-in first-out queue of reports waiting for the worker.
#pragma once

#include <IssueItem.h>

namespace android {

// Not safe for concurrent use: the service makes every call with mLock held. Neither allocates
// nor frees items. Invariant: mHead and mTail are both null or both set, and following mNext
// from mHead reaches mTail, whose mNext is null.
class IssueQueue {
public:
    IssueQueue();

    // Appends |item|, whose mNext must be null.
    void queue(IssueItem* item);
    // Takes the oldest item off the queue, its mNext cleared; null when the queue is empty.
    IssueItem* dequeue();

    IssueItem* mHead;
    IssueItem* mTail;
};

}  // namespace android
