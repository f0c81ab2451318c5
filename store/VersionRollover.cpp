// Decides whether the stored version text is out of date and, if so, shifts texts and counters
// back by one version, in memory only; the caller writes the image out.
#define LOG_TAG "ZuDiagnoseService"

#include "store/VersionRollover.h"

#include <string.h>

#include "store/TextField.h"

namespace android {

bool versionChanged(const DiagFileHeader& header, const char* version) {
    size_t stored = strnlen(header.CurrentVersion, kVersionTextSize);
    // A 70-character version counts as 63 here, matching the length rollOver stored.
    size_t current = strnlen(version, kMaxVersionLength);
    return stored != current || memcmp(header.CurrentVersion, version, current) != 0;
}

void rollOver(DiagImage* image, const char* version) {
    // The old text goes first: CurrentVersion is overwritten next.
    putText(image->header.LastVersion, kVersionTextSize, image->header.CurrentVersion);
    putText(image->header.CurrentVersion, kVersionTextSize, version);
    for (IssueStorageItem& record : image->records) {
        memset(record.mFirsttime, 0, kTimeTextSize);
        // Must precede the reset below: counts of 3 current and 10 total become 3 last, 10 last
        // total and 0 current, while mIssueCount stays 10.
        record.mLastVerCount = record.mCurrentVerCount;
        record.mLastTotalCount = record.mIssueCount;
        record.mCurrentVerCount = 0;
    }
}

}  // namespace android
