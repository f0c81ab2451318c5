/*
 * Flattens a fixed-size diagnose image into one image row plus rows for the records and history
 * slots that hold something. The device name from the origin is copied into each row as the key
 * that ties them together, and texts from the image pass through textOf and toJsonText.
 */
#include "ExportRows.h"

#include "ImageOutput.h"
#include "ImageText.h"

namespace zudiagnose {

using android::IssueStorageItem;
using android::kHistorySlots;
using android::kMaxIssueType;
using android::kMinIssueType;

ImageRows rowsOfImage(const android::DiagImage& image, const ImageOrigin& origin) {
    ImageRows rows;
    std::optional<int64_t> agrees;
    if (origin.mirrorAgrees) agrees = *origin.mirrorAgrees ? 1 : 0;
    rows.image = {origin.device,
                  origin.source,
                  toJsonText(textOf(image.header.CurrentVersion)),
                  toJsonText(textOf(image.header.LastVersion)),
                  origin.readAt,
                  origin.mirror,
                  agrees};
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        // Types count from 1 and the array from 0: type 1 is records[0], type 150 is records[149].
        const IssueStorageItem& record = image.records[type - 1];
        if (!recordHoldsData(record)) continue;
        std::optional<std::string> name;
        // A type without a known name is still exported, with its name left unset.
        if (const char* known = issueTypeName(type)) name = known;
        rows.records.push_back({origin.device, type, name, toJsonText(textOf(record.mFirsttime)),
                                record.mIssueCount, record.mCurrentVerCount, record.mLastVerCount,
                                record.mLastTotalCount});
        for (int slot = 0; slot < kHistorySlots; ++slot) {
            std::string time = toJsonText(textOf(record.mTimeArray[slot]));
            std::string description = toJsonText(textOf(record.mIssueDesc[slot]));
            // Skipped slots leave gaps, because a row keeps its slot's own number: with only slots
            // 0 and 2 filled, the rows say 0 and 2.
            if (time.empty() && description.empty()) continue;
            rows.occurrences.push_back({origin.device, type, slot, time, description});
        }
    }
    return rows;
}

}  // namespace zudiagnose
