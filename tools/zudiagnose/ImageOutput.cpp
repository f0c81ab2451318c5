#include "ImageOutput.h"

#include "ImageText.h"

namespace zudiagnose {

using android::DiagImage;
using android::IssueStorageItem;
using android::kHistorySlots;
using android::kMaxIssueType;
using android::kMinIssueType;

namespace {

nlohmann::json recordToJson(int32_t type, const IssueStorageItem& record) {
    nlohmann::json times = nlohmann::json::array();
    nlohmann::json descs = nlohmann::json::array();
    // Both arrays get an entry for each slot, an empty one as "", so the same index in both means
    // the same slot.
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        times.push_back(toJsonText(textOf(record.mTimeArray[slot])));
        descs.push_back(toJsonText(textOf(record.mIssueDesc[slot])));
    }
    const char* name = issueTypeName(type);
    return {{"type", type},
            {"name", name != nullptr ? nlohmann::json(name) : nlohmann::json(nullptr)},
            {"mType", record.mType},
            {"mFirsttime", toJsonText(textOf(record.mFirsttime))},
            {"mTimeArray", times},
            {"mIssueDesc", descs},
            {"mIssueCount", record.mIssueCount},
            {"mCurrentVerCount", record.mCurrentVerCount},
            {"mLastVerCount", record.mLastVerCount},
            {"mLastTotalCount", record.mLastTotalCount},
            {"mPadding", record.mPadding}};
}

}  // namespace

nlohmann::json imageToJson(const DiagImage& image, std::optional<int32_t> onlyType) {
    nlohmann::json records = nlohmann::json::array();
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        // A type outside the valid range matches nothing and yields an empty "records" array.
        if (onlyType && *onlyType != type) continue;
        records.push_back(recordToJson(type, image.records[type - 1]));
    }
    return {{"format", kJsonFormat},
            {"CurrentVersion", toJsonText(textOf(image.header.CurrentVersion))},
            {"LastVersion", toJsonText(textOf(image.header.LastVersion))},
            {"records", records}};
}

}  // namespace zudiagnose
