// The version rollover of the whole image, in memory: when the software version changes, the
// per-version counters of every record move one version back.
#pragma once

#include <IssueStorageItem.h>

namespace android {

// The longest version text the header keeps; a longer property value is kept cut to this.
constexpr size_t kMaxVersionLength = kVersionTextSize - 1;

// True when |version| (a property value), cut to what the header can keep, differs from the
// stored CurrentVersion. Comparing the cut value means a version of 64 characters or more
// rolls over once, not at every start.
bool versionChanged(const DiagFileHeader& header, const char* version);

// LastVersion takes the old CurrentVersion, CurrentVersion takes |version| cut to 63
// characters; in every record mFirsttime is emptied, mLastVerCount takes mCurrentVerCount,
// mLastTotalCount takes mIssueCount and mCurrentVerCount becomes 0. The history stays.
void rollOver(DiagImage* image, const char* version);

}  // namespace android
