/*
 * Flattens a diagnose image into one image row, a row per record that holds data and a row per
 * used history slot. The caller's ImageRows is overwritten in place: rows are added only when the
 * vectors are too short, and surplus ones are cut off at the end.
 */
#include "ExportRows.h"

#include "ImageOutput.h"
#include "ImageTable.h"
#include "ImageText.h"

namespace zudiagnose {

using android::IssueStorageItem;
using android::kHistorySlots;
using android::kMaxIssueType;
using android::kMinIssueType;

namespace {

// |text| becomes the JSON text of |field|, keeping its buffer.
template <typename Field>
void setText(std::string* text, const Field& field) {
    text->clear();
    appendJsonText(text, viewOf(field));
}

}  // namespace

void fillRowsOfImage(const android::DiagImage& image, const ImageOrigin& origin, ImageRows* rows) {
    std::optional<int64_t> agrees;
    // Keeps three states apart: 1 for agreement, 0 for a difference, and no value when |origin|
    // tells neither.
    if (origin.mirrorAgrees) agrees = *origin.mirrorAgrees ? 1 : 0;
    ImageRow& i = rows->image;
    i.device = origin.device;
    i.source = origin.source;
    setText(&i.currentVersion, image.header.CurrentVersion);
    setText(&i.lastVersion, image.header.LastVersion);
    i.readAt = origin.readAt;
    i.mirror = origin.mirror;
    i.mirrorAgrees = agrees;
    // Rows are reused from the last image: their strings keep their buffers.
    size_t records = 0, occurrences = 0;
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        // Types count from 1 and the array from 0, so type 1 is records[0].
        const IssueStorageItem& record = image.records[type - 1];
        if (!recordHoldsData(record)) continue;
        if (records == rows->records.size()) rows->records.emplace_back();
        RecordRow& r = rows->records[records++];
        r.device = origin.device;
        r.type = type;
        // Assigned into the string it holds, so its buffer is kept too.
        if (const char* known = issueTypeName(type)) {
            r.name = known;
        } else {
            // The row may still hold the name of another type from an earlier image.
            r.name.reset();
        }
        setText(&r.firstTime, record.mFirsttime);
        r.issueCount = record.mIssueCount;
        r.currentVerCount = record.mCurrentVerCount;
        r.lastVerCount = record.mLastVerCount;
        r.lastTotalCount = record.mLastTotalCount;
        for (int slot = 0; slot < kHistorySlots; ++slot) {
            // A slot with just one of the two texts is kept. Slot numbers are not closed up: if
            // slot 1 is empty, the rows go from slot 0 to slot 2.
            if (record.mTimeArray[slot][0] == '\0' && record.mIssueDesc[slot][0] == '\0') continue;
            if (occurrences == rows->occurrences.size()) rows->occurrences.emplace_back();
            OccurrenceRow& o = rows->occurrences[occurrences++];
            o.device = origin.device;
            o.type = type;
            o.slot = slot;
            setText(&o.time, record.mTimeArray[slot]);
            setText(&o.description, record.mIssueDesc[slot]);
        }
    }
    // Drops what an earlier, fuller image left: after one with 40 records, an image with 12 keeps
    // the first 12 rows.
    rows->records.resize(records);
    rows->occurrences.resize(occurrences);
}

ImageRows rowsOfImage(const android::DiagImage& image, const ImageOrigin& origin) {
    ImageRows rows;
    fillRowsOfImage(image, origin, &rows);
    return rows;
}

}  // namespace zudiagnose
