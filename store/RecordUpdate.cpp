// One report merged into its record in the diagnose file, then the record copied to the raw
// mirror at the same offset.
#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <android-base/unique_fd.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <log/log.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "store/CheckedOpen.h"
#include "store/StoreIo.h"

namespace android {

namespace {

constexpr const char* kUpdate = "onIssueCome";
constexpr const char* kRaw = "writeDiagDataToRaw";

// Reads, merges and rewrites the record of |item|'s type in the file at |path| through |fd|.
// True when the merged record reached the file.
bool updateRecordInFile(ZuDiagnoseService* service, int fd, const std::string& path,
                        IssueItem* item, int64_t offset, IssueStorageItem* record) {
    int64_t end = seekFromStart(fd, offset);
    if (end != offset) {
        ALOGE("%s: lseek device '%s' to offset %" PRId64 " failed, %s", kUpdate, path.c_str(),
              offset, IoError::ofSeek(end).c_str());
        return false;
    }
    // A file grown past the image would let a type without a record read bytes beyond it; such
    // a read counts as failed, so nothing outside the image (or the mirror's image) is written.
    if (readOnce(fd, record, kRecordSize) != static_cast<ssize_t>(kRecordSize) ||
        !hasRecord(item->mType)) {
        ALOGE("%s: read diagnose file %s failed, type = %d", kUpdate, path.c_str(), item->mType);
        return false;
    }
    service->modifyIssue(record, item);
    end = seekFromStart(fd, offset);
    if (end != offset) {
        ALOGE("%s: lseek device '%s' to offset %" PRId64 " failed, %s", kUpdate, path.c_str(),
              offset, IoError::ofSeek(end).c_str());
        return false;
    }
    if (writeOnce(fd, record, kRecordSize) != static_cast<ssize_t>(kRecordSize)) {
        ALOGE("%s: write diagnose file %s failed, type = %d", kUpdate, path.c_str(), item->mType);
        return false;
    }
    return true;
}

}  // namespace

void ZuDiagnoseService::onIssueCome(IssueItem* item) {
    std::string path = environment::devicePath(mDiagFilePath);
    // Never through a link, and never anything but a regular file: start-up replaces whatever
    // else stands at the path.
    base::unique_fd fd(openRegularFile(path.c_str(), O_RDWR | O_CREAT, 0644));
    if (fd < 0) {
        ALOGE("%s: open diagnose file %s failed, %s", kUpdate, path.c_str(), strerror(errno));
        return;
    }
    IssueStorageItem record;
    int64_t offset = recordOffset(item->mType);
    bool stored = updateRecordInFile(this, fd, path, item, offset, &record);
    fd.reset();  // the file is closed before the mirror is opened
    // Only a type with a record gets here, so the offset lies inside the image and fits 32 bits.
    if (stored) writeDiagDataToRaw(&record, static_cast<int32_t>(offset));
}

int32_t ZuDiagnoseService::writeDiagDataToRaw(IssueStorageItem* record, int32_t offset) {
    std::string path = environment::devicePath(mRawDevicePath);
    base::unique_fd fd(openRawPartition(path.c_str()));
    if (fd < 0) {
        ALOGE("%s: Unable to open %s, %s", kRaw, path.c_str(), strerror(errno));
        return -1;
    }
    int32_t status = -1;
    int64_t end = seekFromStart(fd, offset);
    if (end != offset) {
        ALOGE("%s: lseek raw device '%s' to offset %d failed, %s", kRaw, path.c_str(), offset,
              IoError::ofSeek(end).c_str());
    } else if (ssize_t written = writeOnce(fd, record, kRecordSize);
               written != static_cast<ssize_t>(kRecordSize)) {
        ALOGE("%s: write to raw device '%s' failed, %s", kRaw, path.c_str(),
              IoError::ofTransfer(written, kRecordSize).c_str());
    } else {
        status = 0;
    }
    return status;
}

}  // namespace android
