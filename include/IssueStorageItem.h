// The diagnose file's format: a 128-byte header and then one 1552-byte record for each issue
// type 1 to 150, 232928 bytes in all, little-endian. The record of type t lives at
// 128 + (t - 1) * 1552. The raw mirror partition holds the same bytes at the same offsets.
// Text fields hold at most their width less one characters and always a NUL; a reader takes a
// field up to its first NUL or its width, whichever comes first. Bytes after the NUL mean
// nothing (the newest history slot is rewritten in place, so older bytes may stay there).
//
// The image has no magic, version or checksum: a file of the right length is taken as it is.
// Who writes what:
//   creation           all zero
//   record update      one record: mType and mFirsttime at the first report since creation or
//                      the last version change, the counts, the history shifted by one slot
//   version rollover   the header (LastVersion = old CurrentVersion, CurrentVersion = the new
//                      version) and in every record mFirsttime emptied, mLastVerCount and
//                      mLastTotalCount taking mCurrentVerCount and mIssueCount, mCurrentVerCount 0
// so that in every record mCurrentVerCount == mIssueCount - mLastTotalCount, mType is 0 or the
// record's own type, the held history slots come first, and mReserved and mPadding stay zero.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace android {

constexpr int kMinIssueType = 1;
constexpr int kMaxIssueType = 150;
constexpr int kHistorySlots = 10;
constexpr size_t kTimeTextSize = 20;   // "%Y-%m-%d %H:%M:%S" and its NUL
constexpr size_t kDescTextSize = 128;  // at most 127 characters and a NUL
constexpr size_t kVersionTextSize = 64;

struct DiagFileHeader {
    char CurrentVersion[kVersionTextSize];  // version the per-version counters belong to
    char LastVersion[kVersionTextSize];     // version current before the last change
};

struct IssueStorageItem {
    int32_t mType;                                  // 0 in a record never written
    char mFirsttime[kTimeTextSize];                 // first occurrence in this version
    char mTimeArray[kHistorySlots][kTimeTextSize];  // slot 0 the newest
    char mIssueDesc[kHistorySlots][kDescTextSize];  // slot for slot with mTimeArray
    int64_t mIssueCount;                            // total count
    int64_t mCurrentVerCount;                       // count in CurrentVersion
    int64_t mLastVerCount;                          // count of the previous version
    int64_t mLastTotalCount;                        // mIssueCount at the last version change
    uint8_t mReserved[8];                           // zero, never written
    int64_t mPadding;                               // zero, never written
};

constexpr size_t kHeaderSize = 128;
constexpr size_t kRecordSize = 1552;
constexpr size_t kImageSize = kHeaderSize + kMaxIssueType * kRecordSize;

static_assert(sizeof(DiagFileHeader) == kHeaderSize);
static_assert(sizeof(DiagFileHeader::CurrentVersion) == 64);
static_assert(sizeof(DiagFileHeader::LastVersion) == 64);
static_assert(offsetof(DiagFileHeader, CurrentVersion) == 0);
static_assert(offsetof(DiagFileHeader, LastVersion) == 64);

static_assert(sizeof(IssueStorageItem) == kRecordSize);
static_assert(offsetof(IssueStorageItem, mType) == 0);
static_assert(offsetof(IssueStorageItem, mFirsttime) == 4);
static_assert(offsetof(IssueStorageItem, mTimeArray) == 24);
static_assert(offsetof(IssueStorageItem, mIssueDesc) == 224);
static_assert(offsetof(IssueStorageItem, mIssueCount) == 1504);
static_assert(offsetof(IssueStorageItem, mCurrentVerCount) == 1512);
static_assert(offsetof(IssueStorageItem, mLastVerCount) == 1520);
static_assert(offsetof(IssueStorageItem, mLastTotalCount) == 1528);
static_assert(offsetof(IssueStorageItem, mReserved) == 1536);
static_assert(offsetof(IssueStorageItem, mPadding) == 1544);
static_assert(sizeof(IssueStorageItem::mType) == 4);
static_assert(sizeof(IssueStorageItem::mFirsttime) == 20);
static_assert(sizeof(IssueStorageItem::mTimeArray) == 200);
static_assert(sizeof(IssueStorageItem::mIssueDesc) == 1280);
static_assert(sizeof(IssueStorageItem::mIssueCount) == 8);
static_assert(sizeof(IssueStorageItem::mCurrentVerCount) == 8);
static_assert(sizeof(IssueStorageItem::mLastVerCount) == 8);
static_assert(sizeof(IssueStorageItem::mLastTotalCount) == 8);
static_assert(sizeof(IssueStorageItem::mReserved) == 8);
static_assert(sizeof(IssueStorageItem::mPadding) == 8);
// Records move as raw images, so the host must store integers as the file does.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the image is little-endian");

// The whole file as one image.
struct DiagImage {
    DiagFileHeader header;
    IssueStorageItem records[kMaxIssueType];  // records[t - 1] is type t
};
static_assert(sizeof(DiagImage) == kImageSize);
static_assert(kImageSize == 232928);
static_assert(offsetof(DiagImage, records) == kHeaderSize);

// Byte offset of the record of |type|, in 64-bit arithmetic so no type overflows: types below 1
// give a negative offset and types above 150 one at or past the end of the image, never the
// offset of another record.
constexpr int64_t recordOffset(int32_t type) {
    return static_cast<int64_t>(kHeaderSize) +
           (static_cast<int64_t>(type) - 1) * static_cast<int64_t>(kRecordSize);
}
static_assert(recordOffset(1) == 128);
static_assert(recordOffset(150) + static_cast<int64_t>(kRecordSize) ==
              static_cast<int64_t>(kImageSize));
static_assert(recordOffset(151) == 232928);
static_assert(recordOffset(0) == -1424);
static_assert(recordOffset(-1) == -1424 - 1552);
static_assert(recordOffset(INT32_MIN) == 128 + (-2147483648LL - 1) * 1552);
static_assert(recordOffset(INT32_MAX) == 128 + 2147483646LL * 1552);

constexpr bool hasRecord(int32_t type) { return type >= kMinIssueType && type <= kMaxIssueType; }

// Where the image lives on a device: the diagnose file on the persist partition, and the raw
// partition that mirrors it (a by-name link to the block device).
constexpr const char kDiagFilePath[] = "/mnt/vendor/persist/ZuDiagnose/zudiagnosedata";
constexpr const char kRawDevicePath[] = "/dev/block/bootdevice/by-name/reserve2";

}  // namespace android
