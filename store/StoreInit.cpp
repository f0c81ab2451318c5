// Start-up work on the diagnose file: create it or replace a damaged one, repair its mode and
// owner, and roll the per-version counters over when the software version changed.
#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <cutils/properties.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/SystemUser.h>

#include <memory>
#include <string>

#include "store/StoreIo.h"
#include "store/TextField.h"
#include "store/VersionRollover.h"

namespace android {

namespace {

constexpr const char* kCheck = "checkUpdate";
constexpr const char* kCreate = "createAndInitFile";
constexpr const char* kVersionProperty = "ro.build.version.ota";

// The file belongs to the system user and group (1000 on a device) and is shared with the
// group.
constexpr mode_t kFileMode = 0660;
constexpr mode_t kGroupReadWrite = 060;

// The line numbers the messages carry, fixed for each place that logs them.
constexpr int kLineCreateChmod = 622;
constexpr int kLineCreateChown = 626;
constexpr int kLineRepairChmod = 706;
constexpr int kLineRepairChown = 711;
constexpr int kLineReadImage = 742;
constexpr int kLineWriteImage = 769;
constexpr int kLineWriteMirror = 781;

const DiagImage kZeroImage{};

// Gives the file mode 0660 when its group may neither read nor write it, and user and group
// the system user's when another user owns it. The group alone is not looked at.
void repairOwnership(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        ALOGW("%s: stat '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
        return;
    }
    if ((status.st_mode & kGroupReadWrite) == 0 && chmod(path.c_str(), kFileMode) != 0) {
        ALOGW("%s: chmod '%s' failed! line %d, %s", kCheck, path.c_str(), kLineRepairChmod,
              strerror(errno));
    }
    if (status.st_uid != systemUid() && chown(path.c_str(), systemUid(), systemGid()) != 0) {
        ALOGW("%s: chown '%s' failed! line %d, %s", kCheck, path.c_str(), kLineRepairChown,
              strerror(errno));
    }
}

// The file exists afterwards with the image's length, or a failure was logged. False when the
// start's work must end here.
bool prepareFile(ZuDiagnoseService* service, const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) {
        ALOGW("%s: '%s' is not existed, create it!", kCheck, path.c_str());
        service->createAndInitFile();
        return true;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ALOGE("%s: open '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
        return false;
    }
    off_t length = lseek(fd, 0, SEEK_END);
    if (length != static_cast<off_t>(kImageSize)) {
        ALOGI("length of '%s' is abnormal, delete it and create again", path.c_str());
        if (remove(path.c_str()) != 0) {
            ALOGE("%s: remove file '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
            close(fd);
            return false;
        }
        close(fd);
        service->createAndInitFile();
        return true;
    }
    repairOwnership(path);
    close(fd);
    return true;
}

// Writes the rolled-over image to the file and then to the mirror.
void writeRollover(int fd, const std::string& path, int rawFd, const std::string& rawPath,
                   const DiagImage& image) {
    int64_t end = seekFromStart(fd, 0);
    if (end != 0) {
        ALOGE("%s: lseek device '%s' to offset 0 failed! %s", kCheck, path.c_str(),
              IoError::ofSeek(end).c_str());
        return;
    }
    ssize_t written = writeOnce(fd, &image, kImageSize);
    if (written != static_cast<ssize_t>(kImageSize)) {
        ALOGE("%s: write '%s' failed, line %d, %s", kCheck, path.c_str(), kLineWriteImage,
              IoError::ofTransfer(written, kImageSize).c_str());
        return;
    }
    end = seekFromStart(rawFd, 0);
    if (end != 0) {
        ALOGE("%s: lseek device '%s' to offset 0 failed! %s", kCheck, rawPath.c_str(),
              IoError::ofSeek(end).c_str());
        return;
    }
    if (writeOnce(rawFd, &image, kImageSize) != static_cast<ssize_t>(kImageSize)) {
        ALOGE("%s: write to raw device failed!line %d", kCheck, kLineWriteMirror);
    }
}

// Reads the image through |fd| and rolls it over when |version| differs from the stored one.
void checkVersion(int fd, const std::string& path, int rawFd, const std::string& rawPath,
                  const char* version) {
    int64_t end = seekFromStart(fd, 0);
    if (end != 0) {
        ALOGE("%s: lseek device '%s' to offset 0 failed! %s", kCheck, path.c_str(),
              IoError::ofSeek(end).c_str());
        return;
    }
    auto image = std::make_unique<DiagImage>();
    ssize_t got = readOnce(fd, image.get(), kImageSize);
    if (got != static_cast<ssize_t>(kImageSize)) {
        ALOGE("%s: read '%s' failed, line %d, bytes_read = %d, %s", kCheck, path.c_str(),
              kLineReadImage, static_cast<int>(got), IoError::ofTransfer(got, kImageSize).c_str());
        return;
    }
    ALOGW("%s: current version: %s, last version: %s", kCheck, version,
          FieldText<kVersionTextSize>(image->header.CurrentVersion).c_str());
    if (!versionChanged(image->header, version)) return;
    rollOver(image.get(), version);
    writeRollover(fd, path, rawFd, rawPath, *image);
}

}  // namespace

void ZuDiagnoseService::checkUpdate() {
    char version[PROPERTY_VALUE_MAX];
    property_get(kVersionProperty, version, "");
    std::string path = devicePath(mDiagFilePath);
    if (!prepareFile(this, path)) return;

    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ALOGE("%s: open '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
        return;
    }
    // Without the mirror there is no rollover, so file and mirror never hold different versions.
    std::string rawPath = devicePath(mRawDevicePath);
    int rawFd = open(rawPath.c_str(), O_RDWR | O_CLOEXEC);
    if (rawFd < 0) {
        ALOGE("%s: open '%s' failed, %s", kCheck, rawPath.c_str(), strerror(errno));
        close(fd);
        return;
    }
    checkVersion(fd, path, rawFd, rawPath, version);
    close(rawFd);
    close(fd);
}

void ZuDiagnoseService::createAndInitFile() {
    std::string path = devicePath(mDiagFilePath);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ALOGW("%s: create '%s' failed! %s", kCreate, path.c_str(), strerror(errno));
        return;
    }
    if (chmod(path.c_str(), kFileMode) != 0) {
        ALOGW("%s: chmod '%s' failed! line %d, %s", kCreate, path.c_str(), kLineCreateChmod,
              strerror(errno));
        close(fd);
        return;
    }
    if (chown(path.c_str(), systemUid(), systemGid()) != 0) {
        ALOGW("%s: chown '%s' failed! line %d, %s", kCreate, path.c_str(), kLineCreateChown,
              strerror(errno));
        close(fd);
        return;
    }
    int64_t end = seekFromStart(fd, 0);
    if (end != 0) {
        ALOGE("%s: lseek device '%s' to offset 0 failed! %s", kCreate, path.c_str(),
              IoError::ofSeek(end).c_str());
        close(fd);
        return;
    }
    ssize_t written = writeOnce(fd, &kZeroImage, kImageSize);
    if (written != static_cast<ssize_t>(kImageSize)) {
        ALOGE("%s: initialize '%s' failed! %s", kCreate, path.c_str(),
              IoError::ofTransfer(written, kImageSize).c_str());
        close(fd);
        return;
    }
    std::string rawPath = devicePath(mRawDevicePath);
    int rawFd = open(rawPath.c_str(), O_RDWR | O_CLOEXEC);
    if (rawFd < 0) {
        ALOGW("%s: open '%s' failed, %s", kCreate, rawPath.c_str(), strerror(errno));
        close(fd);
        return;
    }
    end = seekFromStart(rawFd, 0);
    if (end != 0) {
        ALOGE("%s: lseek device '%s' to offset 0 failed! %s", kCreate, rawPath.c_str(),
              IoError::ofSeek(end).c_str());
    } else if (written = writeOnce(rawFd, &kZeroImage, kImageSize);
               written != static_cast<ssize_t>(kImageSize)) {
        ALOGE("%s: initialize '%s' failed! %s", kCreate, rawPath.c_str(),
              IoError::ofTransfer(written, kImageSize).c_str());
    }
    close(rawFd);
    close(fd);
}

}  // namespace android
