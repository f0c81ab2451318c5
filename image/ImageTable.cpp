/*
 * Prints a diagnose image as a text table: the two header versions, a column line, then one row
 * per chosen record, with history or the latest report beneath it on request. printTable picks the
 * records, and the helpers format them, passing stored text through textOf and toDisplayText
 * before it reaches the stream.
 */
#include "ImageTable.h"

#include <iomanip>

#include "ImageText.h"

namespace zudiagnose {

using android::DiagImage;
using android::IssueStorageItem;
using android::kHistorySlots;
using android::kMaxIssueType;
using android::kMinIssueType;
using android::kRecordSize;

namespace {

// The widths here must match the column line in printTable. setw lasts for one field, but left and
// right stay set on the stream, so each left-aligned text is followed by a return to right. A
// longer value is not cut; it shifts the rest of its row.
void printRecord(std::ostream& out, int32_t type, const IssueStorageItem& r, bool history) {
    const char* name = issueTypeName(type);
    out << std::setw(4) << type << "  " << std::left << std::setw(30)
        << (name != nullptr ? name : "-") << std::right << std::setw(6) << r.mType << "  "
        << std::left << std::setw(19) << toDisplayText(textOf(r.mFirsttime)) << std::right
        << std::setw(13) << r.mIssueCount << std::setw(18) << r.mCurrentVerCount << std::setw(15)
        << r.mLastVerCount << std::setw(17) << r.mLastTotalCount << std::setw(10) << r.mPadding
        << "\n";
    if (!history) return;
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        std::string time = toDisplayText(textOf(r.mTimeArray[slot]));
        std::string desc = toDisplayText(textOf(r.mIssueDesc[slot]));
        out << "      slot " << slot << ":";
        // With a description but no time, the blank 19-wide field is still written, so
        // descriptions stay in one column. An empty slot keeps its bare label.
        if (!time.empty() || !desc.empty())
            out << " " << std::left << std::setw(19) << time << std::right;
        if (!desc.empty()) out << "  " << desc;
        out << "\n";
    }
}

// The newest report of a record, history slot 0: what `dump --type T` is asked for most.
void printLatest(std::ostream& out, const IssueStorageItem& r) {
    std::string time = toDisplayText(textOf(r.mTimeArray[0]));
    std::string desc = toDisplayText(textOf(r.mIssueDesc[0]));
    out << "      latest:";
    if (time.empty() && desc.empty()) out << " (none)";
    if (!time.empty() || !desc.empty())
        out << " " << std::left << std::setw(19) << time << std::right;
    if (!desc.empty()) out << "  " << desc;
    out << "\n";
}

}  // namespace

// Any nonzero byte counts, so a record with a zero mIssueCount but a set mType is still listed.
bool recordHoldsData(const IssueStorageItem& record) { return !allZero(&record, kRecordSize); }

void printTable(std::ostream& out, const DiagImage& image, bool history,
                std::optional<int32_t> onlyType) {
    out << "CurrentVersion: " << quotedText(textOf(image.header.CurrentVersion)) << "\n"
        << "LastVersion:    " << quotedText(textOf(image.header.LastVersion)) << "\n";
    out << "type  name                           mType  mFirsttime           mIssueCount"
           "  mCurrentVerCount  mLastVerCount  mLastTotalCount  mPadding\n";
    bool any = false;
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        const IssueStorageItem& record = image.records[type - 1];
        // A requested type is printed even when its record is all zero; without a request, such
        // records are skipped.
        if (onlyType ? *onlyType != type : !recordHoldsData(record)) continue;
        printRecord(out, type, record, history);
        // With history on, slot 0 has already been printed by printRecord.
        if (onlyType && !history) printLatest(out, record);
        any = true;
    }
    // Also reached when onlyType lies outside the valid range, since no loop pass matches it.
    if (!any) out << "(no record holds data)\n";
}

}  // namespace zudiagnose
