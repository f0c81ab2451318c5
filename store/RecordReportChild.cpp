// Runs in the forked child and turns one record of the diagnose file into log lines. reportRecord
// opens the file read-only and hands the descriptor to reportFrom, which reads the header, then
// the record at the type's offset, and passes that record to logRecord. A failed step ends the
// report; the functions return nothing and the child exits with 0 either way, so the log alone
// tells of a failure.
#define LOG_TAG "ZuDiagnoseService"

#include "store/RecordReportChild.h"

#include <IssueStorageItem.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <log/log.h>
#include <string.h>
#include <unistd.h>

#include "store/CheckedOpen.h"
#include "store/StoreIo.h"
#include "store/TextField.h"

namespace android {

namespace {

// The messages carry the name of the service method that forks the child, not of the functions
// here.
constexpr const char* kReport = "readDiagData";

void logRecord(const IssueStorageItem& record) {
    ALOGI("%s: mType = %d, mFirsttime = %s, mIssueCount = %" PRId64 ", mCurrentVerCount = %" PRId64
          ", mLastVerCount = %" PRId64 ", mPadding = %" PRId64,
          kReport, record.mType, FieldText<kTimeTextSize>(record.mFirsttime).c_str(),
          record.mIssueCount, record.mCurrentVerCount, record.mLastVerCount, record.mPadding);
    // modifyIssue moves the history one place back and puts the new report in slot 0, so the lines
    // run from newest to oldest.
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        ALOGI("%s: mTimeArray = %s, mIssueDesc = %s", kReport,
              FieldText<kTimeTextSize>(record.mTimeArray[slot]).c_str(),
              FieldText<kDescTextSize>(record.mIssueDesc[slot]).c_str());
    }
}

void reportFrom(int fd, const char* path, int32_t type) {
    DiagFileHeader header;
    if (!readAt(fd, 0, &header, kHeaderSize, [&](const TransferFailure& failure) {
            if (failure.atSeek) {
                ALOGE("%s: lseek diagnose file '%s' to offset 0 failed, %s", kReport, path,
                      failure.why.c_str());
            } else {
                ALOGE("%s: read diagnose file head failed", kReport);
            }
        })) {
        return;
    }
    // Logged before the record is read, so both versions still appear when that second read fails.
    ALOGI("%s: CurrentVersion = %s, LastVersion = %s", kReport,
          FieldText<kVersionTextSize>(header.CurrentVersion).c_str(),
          FieldText<kVersionTextSize>(header.LastVersion).c_str());
    // Types far outside 1 to 150 give offsets beyond 32 bits; they are printed whole.
    int64_t offset = recordOffset(type);
    // Kept on the stack because the child must not allocate.
    IssueStorageItem record;
    if (!readAt(fd, offset, &record, kRecordSize, [&](const TransferFailure& failure) {
            if (failure.atSeek) {
                ALOGE("%s: lseek diagnose file '%s' to offset %" PRId64 " failed, %s", kReport,
                      path, offset, failure.why.c_str());
            } else {
                ALOGE("%s: read diagnose file failed", kReport);
            }
        })) {
        return;
    }
    logRecord(record);
}

}  // namespace

void reportRecord(const char* root, const char* path, int32_t type) {
    ALOGI("%s: begin read diagnose data, type = %d", kReport, type);
    // Only the diagnose file itself: never a link's target, and a FIFO never blocks the child.
    base::unique_fd fd(openRegularFile(root, path, O_RDONLY));  // allocates nothing: child-safe
    if (fd < 0) {
        ALOGE("%s: open diagnose file %s failed, %s", kReport, path, strerror(errno));
        return;
    }
    // The descriptor closes when this function returns; the caller's _exit would run no
    // destructor.
    reportFrom(fd, path, type);
}

}  // namespace android
