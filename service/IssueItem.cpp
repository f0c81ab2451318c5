// Builds and frees one queued report, which owns a heap copy of its description.
#define LOG_TAG "ZuDiagnoseService"

#include <IssueItem.h>
#include <log/log.h>
#include <string.h>

#include "service/TypeLogLine.h"

namespace android {

IssueItem::IssueItem(int type, const char* time, bool accumulate, const char* desc, int count) {
    // The trailing () zeroes the array, which supplies the terminator that the memcpy below leaves
    // out; |desc| must not be null.
    mDesc = new char[strlen(desc) + 1]();
    mType = type;
    memset(mTime, 0, sizeof(mTime));
    strncpy(mTime, time, sizeof(mTime) - 1);
    memcpy(mDesc, desc, strlen(desc));
    mAccumulate = accumulate;
    mCount = count;
    mNext = nullptr;
}

IssueItem::~IssueItem() {
    logLineWithType(LOG_TAG, "~IssueItem: Destructor of IssueItem object, type id = ", mType);
    delete[] mDesc;
}

}  // namespace android
