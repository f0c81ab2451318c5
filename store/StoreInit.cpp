// Start-up work on the diagnose file: create it or replace a damaged one, repair its mode and
// owner, and roll the per-version counters over when the software version changed.
#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <android-base/unique_fd.h>
#include <cutils/properties.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "service/OsSeam.h"
#include "store/CheckedOpen.h"
#include "store/StoreIo.h"
#include "store/TextField.h"
#include "store/VersionRollover.h"

namespace android {

namespace {

using android::base::unique_fd;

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

// The seek message of every start-up transfer; |operation| is kCheck or kCreate.
void logSeekFailure(const char* operation, const std::string& path,
                    const TransferFailure& failure) {
    ALOGE("%s: lseek device '%s' to offset 0 failed! %s", operation, path.c_str(),
          failure.why.c_str());
}

// Gives the file mode 0660 when its group may neither read nor write it, and user and group
// the system user's when another user owns it. The group alone is not looked at. Works on the
// open descriptor, so a link or another file swapped in at the path is never changed.
void repairOwnership(int fd, const std::string& path) {
    const OsSeam& calls = osSeam();
    struct stat status;
    if (calls.fstat(fd, &status) != 0) {
        ALOGW("%s: stat '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
        return;
    }
    if ((status.st_mode & kGroupReadWrite) == 0 && calls.fchmod(fd, kFileMode) != 0) {
        ALOGW("%s: chmod '%s' failed! line %d, %s", kCheck, path.c_str(), kLineRepairChmod,
              strerror(errno));
    }
    if (status.st_uid != environment::systemUid() &&
        calls.fchown(fd, environment::systemUid(), environment::systemGid()) != 0) {
        ALOGW("%s: chown '%s' failed! line %d, %s", kCheck, path.c_str(), kLineRepairChown,
              strerror(errno));
    }
}

// The file exists afterwards with the image's length, or a failure was logged. False when the
// start's work must end here. Anything but a regular file at the path (a link, whether it leads
// anywhere or not, a FIFO, a directory) is a wrong file: it is removed itself, never what it
// leads to, and replaced, as a file of the wrong length is.
bool prepareFile(ZuDiagnoseService* service, const std::string& root, const std::string& path) {
    // The folder without a link at any component: a link there would lead every step below
    // (the removal above all) into another tree.
    const char* leaf = nullptr;
    unique_fd dirFd(openFolderOf(root.c_str(), path.c_str(), &leaf));
    struct stat status;
    if (dirFd < 0 || osSeam().fstatat(dirFd, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a file that is truly not there is made anew: a file that could not be looked at
        // this time (EIO, EACCES) may hold every record, so nothing is done to it at this start.
        if (errno != ENOENT) {
            ALOGE("%s: stat '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
            return false;
        }
        ALOGW("%s: '%s' is not existed, create it!", kCheck, path.c_str());
        service->createAndInitFile();
        return true;
    }
    unique_fd fd;
    off_t length = -1;
    if (S_ISREG(status.st_mode)) {
        fd.reset(openRegularFileAt(dirFd, leaf, O_RDONLY));
        if (fd < 0) {
            ALOGE("%s: open '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
            return false;
        }
        length = osSeam().lseek(fd, 0, SEEK_END);
        // A file whose length could not be learnt is not taken for a damaged one.
        if (length < 0) {
            ALOGE("%s: lseek '%s' to its end failed! %s", kCheck, path.c_str(), strerror(errno));
            return false;
        }
    }
    if (length != static_cast<off_t>(kImageSize)) {
        ALOGI("length of '%s' is abnormal, delete it and create again", path.c_str());
        if (removePath(dirFd, leaf) != 0) {
            ALOGE("%s: remove file '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
            return false;
        }
        fd.reset();
        service->createAndInitFile();
        return true;
    }
    repairOwnership(fd, path);
    return true;
}

// Writes the rolled-over image to the file and then to the mirror; |previous| is the image as
// read, what both held before.
void writeRollover(int fd, const std::string& path, int rawFd, const std::string& rawPath,
                   const DiagImage& image, const DiagImage& previous) {
    // Never an image half rolled over: after a short write the old bytes go back.
    if (!writeAt(fd, 0, &image, kImageSize, &previous, kCheck, path,
                 [&](const TransferFailure& failure) {
                     if (failure.atSeek) return logSeekFailure(kCheck, path, failure);
                     ALOGE("%s: write '%s' failed, line %d, %s", kCheck, path.c_str(),
                           kLineWriteImage, failure.why.c_str());
                 })) {
        return;
    }
    writeAt(rawFd, 0, &image, kImageSize, &previous, kCheck, rawPath,
            [&](const TransferFailure& failure) {
                if (failure.atSeek) return logSeekFailure(kCheck, rawPath, failure);
                ALOGE("%s: write to raw device failed!line %d", kCheck, kLineWriteMirror);
            });
}

// Reads the image through |fd| and rolls it over when |version| differs from the stored one.
void checkVersion(int fd, const std::string& path, int rawFd, const std::string& rawPath,
                  const char* version) {
    auto image = std::make_unique<DiagImage>();
    if (!readAt(fd, 0, image.get(), kImageSize, [&](const TransferFailure& failure) {
            if (failure.atSeek) return logSeekFailure(kCheck, path, failure);
            ALOGE("%s: read '%s' failed, line %d, bytes_read = %d, %s", kCheck, path.c_str(),
                  kLineReadImage, static_cast<int>(failure.moved), failure.why.c_str());
        })) {
        return;
    }
    ALOGW("%s: current version: %s, last version: %s", kCheck, version,
          FieldText<kVersionTextSize>(image->header.CurrentVersion).c_str());
    if (!versionChanged(image->header, version)) return;
    auto previous = std::make_unique<DiagImage>(*image);
    rollOver(image.get(), version);
    writeRollover(fd, path, rawFd, rawPath, *image, *previous);
}

// The new image is written under this name beside the diagnose file and renamed into place
// only when it is whole, so a failed or interrupted creation never leaves a short file.
constexpr const char* kTemporarySuffix = ".tmp";

// A temporary image that an interrupted creation left behind is of no use: a creation always
// starts over.
void removeLeftoverImage(const std::string& root, const std::string& path) {
    std::string temporary = path + kTemporarySuffix;
    const char* leaf = nullptr;
    unique_fd dirFd(openFolderOf(root.c_str(), temporary.c_str(), &leaf));
    struct stat status;
    if (dirFd < 0 || osSeam().fstatat(dirFd, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (removePath(dirFd, leaf) == 0) {
        ALOGI("%s: removed '%s' left by an interrupted creation", kCheck, temporary.c_str());
    } else {
        ALOGW("%s: remove file '%s' failed! %s", kCheck, temporary.c_str(), strerror(errno));
    }
}

// Writes the zero image into a new temporary file in the directory |dirFd| with the file's
// mode and owner, then renames it over |name|. False, with the failure logged and the
// temporary file gone, when the diagnose file was not made.
bool createWholeFile(int dirFd, const std::string& path, const std::string& name) {
    const OsSeam& calls = osSeam();
    std::string temporary = name + kTemporarySuffix;
    // O_EXCL never follows a link, and whatever stood at the temporary name is ours to drop.
    calls.unlinkat(dirFd, temporary.c_str(), 0);
    auto discard = [&] { calls.unlinkat(dirFd, temporary.c_str(), 0); };
    unique_fd fd(openRegularFileAt(dirFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
    if (fd < 0) {
        int error = errno;
        // The open may have made the file and then refused it (its status could not be read).
        discard();
        ALOGW("%s: create '%s' failed! %s", kCreate, path.c_str(), strerror(error));
        return false;
    }
    if (calls.fchmod(fd, kFileMode) != 0) {
        ALOGW("%s: chmod '%s' failed! line %d, %s", kCreate, path.c_str(), kLineCreateChmod,
              strerror(errno));
        discard();
        return false;
    }
    if (calls.fchown(fd, environment::systemUid(), environment::systemGid()) != 0) {
        ALOGW("%s: chown '%s' failed! line %d, %s", kCreate, path.c_str(), kLineCreateChown,
              strerror(errno));
        discard();
        return false;
    }
    // A new file: there are no old bytes to put back.
    if (!writeAt(fd, 0, &kZeroImage, kImageSize, nullptr, kCreate, path,
                 [&](const TransferFailure& failure) {
                     if (failure.atSeek) return logSeekFailure(kCreate, path, failure);
                     ALOGE("%s: initialize '%s' failed! %s", kCreate, path.c_str(),
                           failure.why.c_str());
                 })) {
        discard();
        return false;
    }
    // A file system may report that it ran out of space only when the data reaches it.
    if (calls.fsync(fd) != 0) {
        ALOGE("%s: initialize '%s' failed! %s", kCreate, path.c_str(), strerror(errno));
        discard();
        return false;
    }
    if (calls.beforeCreationRename != nullptr) calls.beforeCreationRename();
    if (calls.renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
        ALOGE("%s: rename '%s' into place failed! %s", kCreate, path.c_str(), strerror(errno));
        discard();
        return false;
    }
    return true;
}

}  // namespace

void ZuDiagnoseService::checkUpdate() {
    char version[PROPERTY_VALUE_MAX];
    property_get(kVersionProperty, version, "");
    std::string root = environment::deviceRoot();
    std::string path = environment::devicePath(mDiagFilePath);
    removeLeftoverImage(root, path);
    if (!prepareFile(this, root, path)) return;

    unique_fd fd(openRegularFile(root.c_str(), path.c_str(), O_RDWR));
    if (fd < 0) {
        ALOGE("%s: open '%s' failed! %s", kCheck, path.c_str(), strerror(errno));
        return;
    }
    // Without the mirror there is no rollover, so file and mirror never hold different versions.
    std::string rawPath = environment::devicePath(mRawDevicePath);
    unique_fd rawFd(openRawPartition(root.c_str(), rawPath.c_str()));
    if (rawFd < 0) {
        ALOGE("%s: open '%s' failed, %s", kCheck, rawPath.c_str(), strerror(errno));
        return;
    }
    checkVersion(fd, path, rawFd, rawPath, version);
}

void ZuDiagnoseService::createAndInitFile() {
    std::string root = environment::deviceRoot();
    std::string path = environment::devicePath(mDiagFilePath);
    const char* leaf = nullptr;
    unique_fd dirFd(openFolderOf(root.c_str(), path.c_str(), &leaf));
    if (dirFd < 0) {
        ALOGW("%s: create '%s' failed! %s", kCreate, path.c_str(), strerror(errno));
        return;
    }
    if (!createWholeFile(dirFd, path, leaf)) return;
    std::string rawPath = environment::devicePath(mRawDevicePath);
    unique_fd rawFd(openRawPartition(root.c_str(), rawPath.c_str()));
    if (rawFd < 0) {
        ALOGW("%s: open '%s' failed, %s", kCreate, rawPath.c_str(), strerror(errno));
        return;
    }
    // The mirror's old bytes are not known: a short write stays as it is.
    writeAt(rawFd, 0, &kZeroImage, kImageSize, nullptr, kCreate, rawPath,
            [&](const TransferFailure& failure) {
                if (failure.atSeek) return logSeekFailure(kCreate, rawPath, failure);
                ALOGE("%s: initialize '%s' failed! %s", kCreate, rawPath.c_str(),
                      failure.why.c_str());
            });
}

}  // namespace android
