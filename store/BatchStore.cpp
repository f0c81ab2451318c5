// The batch store: a run of reports merged into the whole image, which then goes back to the
// file and whole to the raw mirror.
#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <android-base/unique_fd.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "store/CheckedOpen.h"
#include "store/StoreIo.h"
#include "store/StoreRoot.h"

namespace android {

namespace {

constexpr const char* kBatch = "storeIssues";

void logSeekFailure(const std::string& path, const TransferFailure& failure) {
    ALOGE("%s: lseek diagnose file '%s' to offset 0 failed, %s", kBatch, path.c_str(),
          failure.why.c_str());
}

bool readImage(int fd, const std::string& path, DiagImage* image) {
    return readAt(fd, 0, image, kImageSize, [&](const TransferFailure& failure) {
        if (failure.atSeek) return logSeekFailure(path, failure);
        ALOGE("%s: read '%s' failed, %s", kBatch, path.c_str(), failure.why.c_str());
    });
}

// Writes the whole image at offset 0 of |fd|, the file or (|mirror|) the raw partition; a short
// write puts |previous| back, so neither holds a mix of two images. The seek message names
// "diagnose file" for both.
bool writeImage(int fd, const std::string& path, const DiagImage& image, const DiagImage& previous,
                bool mirror) {
    return writeAt(
        fd, 0, &image, kImageSize, &previous, kBatch, path, [&](const TransferFailure& failure) {
            if (failure.atSeek) return logSeekFailure(path, failure);
            if (mirror) {
                ALOGE("%s: write to raw device '%s' failed, %s", kBatch, path.c_str(),
                      failure.why.c_str());
            } else {
                ALOGE("%s: write '%s' failed, %s", kBatch, path.c_str(), failure.why.c_str());
            }
        });
}

// The mirror's old bytes are taken to be the file's: the service never reads the mirror.
void writeMirror(StoreRoot& root, const char* devicePath, const DiagImage& image,
                 const DiagImage& previous) {
    std::string rawPath = environment::devicePath(devicePath);
    base::unique_fd fd(openRawPartitionBelow(root, devicePath));
    if (fd < 0) {
        ALOGE("%s: open '%s' failed, %s", kBatch, rawPath.c_str(), strerror(errno));
        return;
    }
    writeImage(fd, rawPath, image, previous, /*mirror=*/true);
}

}  // namespace

// Each item goes into the record of its own type, so a batch of mixed types gives what the
// same items passed one by one to onIssueCome give. Items without a record are skipped.
void ZuDiagnoseService::storeIssues(IssueItem* items, int32_t count) {
    if (count > 0 && items == nullptr) {
        ALOGE("%s: no items given for a count of %d", kBatch, count);
        return;
    }
    std::string path = environment::devicePath(mDiagFilePath);
    base::unique_fd fd(openRegularBelow(*mStoreRoot, mDiagFilePath, O_RDWR));
    if (fd < 0) {
        ALOGE("%s: open diagnose file %s failed, %s", kBatch, path.c_str(), strerror(errno));
        return;
    }
    auto image = std::make_unique<DiagImage>();
    if (!readImage(fd, path, image.get())) return;
    auto previous = std::make_unique<DiagImage>(*image);
    for (int32_t i = 0; i < count; ++i) {
        IssueItem* item = &items[i];
        if (!hasRecord(item->mType)) {
            ALOGE("%s: item %d has type %d, which has no record; skipped", kBatch, i, item->mType);
            continue;
        }
        modifyIssue(&image->records[item->mType - kMinIssueType], item);
    }
    if (writeImage(fd, path, *image, *previous, /*mirror=*/false)) {
        writeMirror(*mStoreRoot, mRawDevicePath, *image, *previous);
    }
}

}  // namespace android
