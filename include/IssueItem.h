// One queued report of an issue.
#pragma once

#include <stdint.h>

namespace android {

// Built by a reporting operation with mLock held, owned by the service's queue while queued and
// destroyed by the worker after its merge. Not safe for concurrent use.
class IssueItem {
public:
    // Keeps |desc| whole (however long) in an array of exactly its length plus one, and at most
    // 19 characters of |time|.
    IssueItem(int type, const char* time, bool accumulate, const char* desc, int count);
    ~IssueItem();
    IssueItem(const IssueItem&) = delete;
    IssueItem& operator=(const IssueItem&) = delete;

    int32_t mType;     // issue type as reported; not range-checked
    char mTime[20];    // local time text of the report, NUL-terminated
    char* mDesc;       // owned; never null in an item built by this library
    int32_t mCount;    // count to add or to set
    bool mAccumulate;  // true: add mCount to the totals; false: set the total to mCount
    IssueItem* mNext;  // next item in the queue; null when last or in no queue
};

}  // namespace android
