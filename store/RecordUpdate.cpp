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
#include "store/StoreRoot.h"

namespace android {

namespace {

constexpr const char* kUpdate = "onIssueCome";
constexpr const char* kRaw = "writeDiagDataToRaw";

// The host path of a device path for the store's messages, made the first time one asks for
// it: a record update that succeeds makes none.
class HostPath {
public:
    explicit HostPath(const char* devicePath) : mDevicePath(devicePath) {}
    const char* c_str() const {
        if (mPath.empty()) mPath = environment::devicePath(mDevicePath);
        return mPath.c_str();
    }

private:
    const char* const mDevicePath;
    mutable std::string mPath;
};

// Reads, merges and rewrites the record of |item|'s type in the file |path| through |fd|;
// |previous| receives the record as read. True when the merged record reached the file.
bool updateRecordInFile(ZuDiagnoseService* service, int fd, const HostPath& path, IssueItem* item,
                        int64_t offset, IssueStorageItem* record, IssueStorageItem* previous) {
    auto logSeekFailure = [&](const TransferFailure& failure) {
        ALOGE("%s: lseek device '%s' to offset %" PRId64 " failed, %s", kUpdate, path.c_str(),
              offset, failure.why.c_str());
    };
    std::optional<TransferFailure> failure = seekAndRead(fd, offset, record, kRecordSize);
    if (failure && failure->atSeek) {
        logSeekFailure(*failure);
        return false;
    }
    // A file grown past the image would let a type without a record read bytes beyond it; such
    // a read counts as failed, so nothing outside the image (or the mirror's image) is written.
    if (failure || !hasRecord(item->mType)) {
        ALOGE("%s: read diagnose file %s failed, type = %d", kUpdate, path.c_str(), item->mType);
        return false;
    }
    *previous = *record;
    service->modifyIssue(record, item);
    // Never a record half new and half old: the old bytes go back.
    return writeAt(fd, offset, record, kRecordSize, previous, kUpdate, path,
                   [&](const TransferFailure& failure) {
                       if (failure.atSeek) return logSeekFailure(failure);
                       ALOGE("%s: write diagnose file %s failed, type = %d", kUpdate, path.c_str(),
                             item->mType);
                   });
}

// Writes |record| at |offset| of the raw mirror at the device path |devicePath|; after a short
// write the bytes of |previous| (when known: the record as the file held it before) go back, so
// the mirror's record is never a mix of two. 0 written, -1 failed.
int32_t writeRecordToMirror(StoreRoot& root, const char* devicePath, const IssueStorageItem* record,
                            int32_t offset, const IssueStorageItem* previous) {
    const HostPath path(devicePath);
    base::unique_fd fd(openRawPartitionBelow(root, devicePath));
    if (fd < 0) {
        int error = errno;
        ALOGE("%s: Unable to open %s, %s", kRaw, path.c_str(), strerror(error));
        return -1;
    }
    const bool written = writeAt(fd, offset, record, kRecordSize, previous, kRaw, path,
                                 [&](const TransferFailure& failure) {
                                     if (failure.atSeek) {
                                         ALOGE("%s: lseek raw device '%s' to offset %d failed, %s",
                                               kRaw, path.c_str(), offset, failure.why.c_str());
                                     } else {
                                         ALOGE("%s: write to raw device '%s' failed, %s", kRaw,
                                               path.c_str(), failure.why.c_str());
                                     }
                                 });
    return written ? 0 : -1;
}

}  // namespace

void ZuDiagnoseService::onIssueCome(IssueItem* item) {
    const HostPath path(mDiagFilePath);
    // Never through a link, and never anything but a regular file: start-up replaces whatever
    // else stands at the path.
    base::unique_fd fd(openRegularBelow(*mStoreRoot, mDiagFilePath, O_RDWR | O_CREAT, 0644));
    if (fd < 0) {
        int error = errno;
        ALOGE("%s: open diagnose file %s failed, %s", kUpdate, path.c_str(), strerror(error));
        return;
    }
    IssueStorageItem record, previous;
    int64_t offset = recordOffset(item->mType);
    bool stored = updateRecordInFile(this, fd, path, item, offset, &record, &previous);
    fd.reset();  // the file is closed before the mirror is opened
    if (!stored) return;
    // writeDiagDataToRaw with the record as it was known before, to undo a short write. Only a
    // type with a record gets here, so the offset lies inside the image and fits 32 bits.
    writeRecordToMirror(*mStoreRoot, mRawDevicePath, &record, static_cast<int32_t>(offset),
                        &previous);
}

int32_t ZuDiagnoseService::writeDiagDataToRaw(IssueStorageItem* record, int32_t offset) {
    // Called by itself, the old bytes are not known: a short write stays as it is.
    return writeRecordToMirror(*mStoreRoot, mRawDevicePath, record, offset, nullptr);
}

}  // namespace android
