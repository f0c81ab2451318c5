/*
 * Compares two diagnose images by value and gathers the differences as text lines in one vector,
 * which the helpers append to through a pointer. The header texts come first, then the records in
 * ascending type order. Each helper returns without a line when its two inputs match. The fields
 * fill header and record without gaps, so an empty result means the images are byte for byte the
 * same.
 */
#include "MirrorComparison.h"

#include <string.h>

#include "ImageText.h"

namespace zudiagnose {

using android::DiagImage;
using android::IssueStorageItem;
using android::kHistorySlots;
using android::kMaxIssueType;
using android::kMinIssueType;
using android::kRecordSize;

namespace {

// Field must deduce to a char array: sizeof then gives the full width, where a pointer would give
// only its own size.
template <typename Field>
void compareText(std::vector<std::string>* out, const std::string& where, const Field& image,
                 const Field& mirror) {
    if (memcmp(image, mirror, sizeof(image)) == 0) return;
    std::string a = textOf(image), b = textOf(mirror);
    std::string line = where + ": image " + quotedText(a) + ", mirror " + quotedText(b);
    // Without this note the line would show the same text twice, as when both read "abc" but old
    // bytes differ behind the NUL.
    if (a == b) line += " (the bytes after the text differ)";
    out->push_back(line);
}

template <typename Number>
void compareNumber(std::vector<std::string>* out, const std::string& where, Number image,
                   Number mirror) {
    if (image == mirror) return;
    out->push_back(where + ": image " + std::to_string(image) + ", mirror " +
                   std::to_string(mirror));
}

void compareRecord(std::vector<std::string>* out, int32_t type, const IssueStorageItem& a,
                   const IssueStorageItem& b) {
    if (memcmp(&a, &b, kRecordSize) == 0) return;
    // Named by position, not by the stored mType, which may itself differ: "record 3
    // (ISSUE_CRASH_MODEM) mIssueCount: image 5, mirror 4".
    std::string name = recordName(type) + " ";
    compareNumber(out, name + "mType", a.mType, b.mType);
    compareText(out, name + "mFirsttime", a.mFirsttime, b.mFirsttime);
    // Slots are paired by index, so a history shifted by one slot on one side can report every
    // held slot.
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        std::string where = "[" + std::to_string(slot) + "]";
        compareText(out, name + "mTimeArray" + where, a.mTimeArray[slot], b.mTimeArray[slot]);
        compareText(out, name + "mIssueDesc" + where, a.mIssueDesc[slot], b.mIssueDesc[slot]);
    }
    compareNumber(out, name + "mIssueCount", a.mIssueCount, b.mIssueCount);
    compareNumber(out, name + "mCurrentVerCount", a.mCurrentVerCount, b.mCurrentVerCount);
    compareNumber(out, name + "mLastVerCount", a.mLastVerCount, b.mLastVerCount);
    compareNumber(out, name + "mLastTotalCount", a.mLastTotalCount, b.mLastTotalCount);
    if (memcmp(a.mReserved, b.mReserved, sizeof(a.mReserved)) != 0) {
        out->push_back(name + "mReserved differs");
    }
    compareNumber(out, name + "mPadding", a.mPadding, b.mPadding);
}

}  // namespace

std::vector<std::string> compareImages(const DiagImage& image, const DiagImage& mirror) {
    std::vector<std::string> out;
    compareText(&out, "header CurrentVersion", image.header.CurrentVersion,
                mirror.header.CurrentVersion);
    compareText(&out, "header LastVersion", image.header.LastVersion, mirror.header.LastVersion);
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        compareRecord(&out, type, image.records[type - 1], mirror.records[type - 1]);
    }
    return out;
}

}  // namespace zudiagnose
