/*
 * Checks one image against the rules of its own format, without a second copy to compare with.
 * checkInvariants walks the two header texts and then each record in type order, and the helpers
 * append one line per broken rule to a shared list. No check stops the ones after it, so one pass
 * reports all findings, and an empty list means that each check passed.
 */
#include "ImageInvariants.h"

#include <string.h>

#include "ImageText.h"

namespace zudiagnose {

using android::DiagImage;
using android::IssueStorageItem;
using android::kDescTextSize;
using android::kHistorySlots;
using android::kMaxIssueType;
using android::kMinIssueType;
using android::kTimeTextSize;
using android::kVersionTextSize;

namespace {

// The search is bounded by |width|, so a field without a NUL is never read past its end.
bool hasNul(const char* field, size_t width) { return memchr(field, '\0', width) != nullptr; }

// Signed overflow is undefined in C++, and damaged counts can hold any value. The unsigned detour
// wraps instead: the smallest int64_t less 1 gives the largest.
int64_t wrappingSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

void checkText(std::vector<std::string>* out, const std::string& where, const char* field,
               size_t width) {
    if (!hasNul(field, width))
        out->push_back(where + " has no NUL within its " + std::to_string(width) + " bytes");
}

void checkRecord(std::vector<std::string>* out, int32_t type, const IssueStorageItem& r) {
    std::string name = recordName(type);
    // For the record of type 3, an mType of 0 or 3 passes and 4 is reported.
    if (r.mType != 0 && r.mType != type) {
        out->push_back(name + ": mType is " + std::to_string(r.mType) + ", not 0 or " +
                       std::to_string(type));
    }
    // With mIssueCount 12 and mLastTotalCount 9, mCurrentVerCount has to be 3.
    if (r.mCurrentVerCount != wrappingSub(r.mIssueCount, r.mLastTotalCount)) {
        out->push_back(name + ": mCurrentVerCount " + std::to_string(r.mCurrentVerCount) +
                       " is not mIssueCount " + std::to_string(r.mIssueCount) +
                       " less mLastTotalCount " + std::to_string(r.mLastTotalCount));
    }
    checkText(out, name + ": mFirsttime", r.mFirsttime, kTimeTextSize);
    // Stays at the lowest empty slot once set. With slots 0, 2 and 3 filled, both 2 and 3 are
    // reported as lying after slot 1; empty slots at the end break nothing.
    int firstEmpty = -1;
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        std::string where = std::to_string(slot) + "]";
        checkText(out, name + ": mTimeArray[" + where, r.mTimeArray[slot], kTimeTextSize);
        checkText(out, name + ": mIssueDesc[" + where, r.mIssueDesc[slot], kDescTextSize);
        // Empty means every byte of both fields is zero, so leftover bytes behind a leading NUL
        // still count as data.
        bool empty = allZero(r.mTimeArray[slot], kTimeTextSize) &&
                     allZero(r.mIssueDesc[slot], kDescTextSize);
        if (empty && firstEmpty < 0) firstEmpty = slot;
        if (!empty && firstEmpty >= 0) {
            out->push_back(name + ": history slot " + std::to_string(slot) +
                           " holds data after the empty slot " + std::to_string(firstEmpty));
        }
    }
    if (!allZero(r.mReserved, sizeof(r.mReserved)))
        out->push_back(name + ": mReserved is not zero");
    if (r.mPadding != 0)
        out->push_back(name + ": mPadding is " + std::to_string(r.mPadding) + ", not 0");
}

}  // namespace

std::vector<std::string> checkInvariants(const DiagImage& image) {
    std::vector<std::string> out;
    checkText(&out, "header: CurrentVersion", image.header.CurrentVersion, kVersionTextSize);
    checkText(&out, "header: LastVersion", image.header.LastVersion, kVersionTextSize);
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        // Types start at 1 and the array at 0, so type 1 is at index 0.
        checkRecord(&out, type, image.records[type - 1]);
    }
    return out;
}

}  // namespace zudiagnose
