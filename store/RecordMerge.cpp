// The merge rule of one report into its record, in memory only.
#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <string.h>

#include "store/TextField.h"

namespace android {

namespace {

// Counts come from the file and from callers unchecked, so they add and subtract as
// two's-complement 64-bit values that wrap rather than overflow.
int64_t wrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrappingSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

void mergeCounts(IssueStorageItem* record, const IssueItem* item) {
    int64_t count = item->mCount;
    if (item->mAccumulate) {
        record->mCurrentVerCount = wrappingAdd(record->mCurrentVerCount, count);
        record->mIssueCount = wrappingAdd(record->mIssueCount, count);
    } else {
        record->mIssueCount = count;
        record->mCurrentVerCount = wrappingSub(count, record->mLastTotalCount);
    }
}

// Slot 9 is dropped; every other slot moves one place back into a zero-filled field.
void shiftHistory(IssueStorageItem* record) {
    for (int i = kHistorySlots - 1; i >= 1; --i) {
        memset(record->mTimeArray[i], 0, kTimeTextSize);
        memset(record->mIssueDesc[i], 0, kDescTextSize);
        putText(record->mTimeArray[i], kTimeTextSize, record->mTimeArray[i - 1]);
        putText(record->mIssueDesc[i], kDescTextSize, record->mIssueDesc[i - 1]);
    }
}

}  // namespace

void ZuDiagnoseService::modifyIssue(IssueStorageItem* record, IssueItem* item) {
    if (record->mFirsttime[0] == '\0') {
        record->mType = item->mType;
        putText(record->mFirsttime, kTimeTextSize, item->mTime);
    }
    mergeCounts(record, item);
    shiftHistory(record);
    // Slot 0 is overwritten in place: older bytes may stay behind the new NUL.
    putText(record->mTimeArray[0], kTimeTextSize, item->mTime);
    putText(record->mIssueDesc[0], kDescTextSize, item->mDesc);
}

}  // namespace android
