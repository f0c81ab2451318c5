// The record merge: a random chain of reports (and now and then a version rollover) merged into
// an image as the worker and the start-up do. After each report the merge's own promises hold
// (the total moves by the report's count, the new occurrence in slot 0, the older ones one slot
// further back, a set first time stays); after each rollover and at the end of the chain the
// decoder's invariants hold for the whole image.
//
// Each step takes 1 byte of kind, 1 of type, 4 of count, then a time and a description of
// lengths from the input.

#include <IssueItem.h>
#include <IssueStorageItem.h>
#include <ZuDiagnoseService.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzRoot.h"
#include "ImageInvariants.h"
#include "store/VersionRollover.h"

namespace {

using android::IssueStorageItem;

// The merge is a member that touches nothing of the object; one unstarted service serves all.
android::ZuDiagnoseService& mergingService() {
    static android::ZuDiagnoseService* service = new android::ZuDiagnoseService();
    return *service;
}

int64_t wrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

std::string text(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

void checkInvariants(const android::DiagImage& image, const char* after) {
    std::vector<std::string> problems = zudiagnose::checkInvariants(image);
    if (!problems.empty()) zufuzz::finding(std::string("after ") + after + ": " + problems[0]);
}

void merge(android::DiagImage* image, zufuzz::FuzzInput* input, uint8_t kind) {
    int32_t type = 1 + input->byte() % android::kMaxIssueType;
    int32_t count = input->number<int32_t>();
    // The service's items carry the time of the report: never empty.
    std::string time = input->text(24);
    if (time.empty() || time[0] == '\0') time.insert(0, "2");
    std::string desc = input->text(200);
    desc = desc.substr(0, desc.find('\0'));
    bool accumulate = kind & 1;
    IssueStorageItem& record = image->records[type - 1];
    const IssueStorageItem before = record;

    android::IssueItem item(type, time.c_str(), accumulate, desc.c_str(), count);
    mergingService().modifyIssue(&record, &item);

    int64_t total = accumulate ? wrappingAdd(before.mIssueCount, count) : count;
    if (record.mIssueCount != total) zufuzz::finding("the total did not move by the count");
    std::string wantTime = time.substr(0, time.find('\0')).substr(0, android::kTimeTextSize - 1);
    if (text(record.mTimeArray[0], android::kTimeTextSize) != wantTime ||
        text(record.mIssueDesc[0], android::kDescTextSize) !=
            desc.substr(0, android::kDescTextSize - 1)) {
        zufuzz::finding("slot 0 does not hold the new occurrence");
    }
    for (int slot = 1; slot < android::kHistorySlots; ++slot) {
        if (text(record.mTimeArray[slot], android::kTimeTextSize) !=
                text(before.mTimeArray[slot - 1], android::kTimeTextSize) ||
            text(record.mIssueDesc[slot], android::kDescTextSize) !=
                text(before.mIssueDesc[slot - 1], android::kDescTextSize)) {
            zufuzz::finding("slot " + std::to_string(slot) + " is not the old slot " +
                            std::to_string(slot - 1));
        }
    }
    if (before.mFirsttime[0] != '\0' &&
        memcmp(record.mFirsttime, before.mFirsttime, android::kTimeTextSize) != 0) {
        zufuzz::finding("a set mFirsttime changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zufuzz::FuzzInput input(data, size);
    auto image = std::make_unique<android::DiagImage>();
    memset(image.get(), 0, sizeof(*image));
    while (!input.empty()) {
        uint8_t kind = input.byte();
        if (kind % 16 == 15) {
            std::string version = input.text(80);
            android::rollOver(image.get(), version.c_str());
            checkInvariants(*image, "a rollover");
        } else {
            merge(image.get(), &input, kind);
        }
    }
    checkInvariants(*image, "the chain");
    return 0;
}
