#include "MirrorRepair.h"

#include <IssueStorageItem.h>
#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ImageFile.h"
#include "ImageText.h"

namespace zudiagnose {

using android::DiagImage;
using android::kDiagFilePath;
using android::kImageSize;
using android::kRawDevicePath;
using android::kRecordSize;

namespace {

constexpr const char* kServiceName = "zudiagnose";
constexpr int kProbeTimeoutMs = 1000;

// One stretch of the image: the header or one record.
struct Stretch {
    std::string name;
    off_t offset;
    size_t size;
};

// The mirror opened for reading and writing, its link followed on purpose; only a regular
// file or a block device, never waited on.
android::base::unique_fd openMirror(const std::string& path, uint64_t* length, std::string* error) {
    android::base::unique_fd fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = "cannot open '" + path + "': " + strerror(errno);
        return android::base::unique_fd();
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        *error = "'" + path + "' is not a regular file or a block device";
        return android::base::unique_fd();
    }
    *length = static_cast<uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
        if (ioctl(fd, BLKGETSIZE64, length) != 0) {
            *error = "cannot read '" + path + "': " + strerror(errno);
            return android::base::unique_fd();
        }
        // A partition cannot grow: one too small for the image cannot be brought in step.
        if (*length < kImageSize) {
            *error = "'" + path + "' holds " + std::to_string(*length) +
                     " bytes, fewer than the 232928 of the image";
            return android::base::unique_fd();
        }
    }
    return fd;
}

// One positioned write of the whole stretch; a short one is a failure (errno EIO).
bool writeAt(int fd, const uint8_t* bytes, size_t size, off_t offset) {
    ssize_t done;
    do {
        done = pwrite(fd, bytes, size, offset);
    } while (done < 0 && errno == EINTR);
    if (done >= 0 && static_cast<size_t>(done) != size) errno = EIO;
    return done >= 0 && static_cast<size_t>(done) == size;
}

std::vector<Stretch> stretchesOfImage() {
    std::vector<Stretch> stretches = {{"header", 0, android::kHeaderSize}};
    for (int32_t type = android::kMinIssueType; type <= android::kMaxIssueType; ++type) {
        stretches.push_back({recordName(type), android::recordOffset(type), kRecordSize});
    }
    return stretches;
}

}  // namespace

bool daemonServesRoot() {
    android::sp<android::ProcessState> process = android::ProcessState::self();
    process->setCallTimeout(kProbeTimeoutMs);
    bool served =
        android::defaultServiceManager()->checkService(android::String16(kServiceName)) != nullptr;
    // A connect that timed out found a live daemon whose clients fill its backlog.
    if (!served && errno == EAGAIN) served = true;
    process->setCallTimeout(0);
    return served;
}

int repairMirror(std::ostream& out, std::ostream& err) {
    std::string root = android::deviceRoot();
    if (daemonServesRoot()) {
        err << "zudiagnose: verify: --repair refused: a daemon serves " << toDisplayText(root)
            << "/dev/socket/" << kServiceName << " and writes the mirror itself; stop it first\n";
        return 2;
    }
    std::string imagePath = android::devicePath(kDiagFilePath);
    std::string mirrorPath = android::devicePath(kRawDevicePath);
    auto image = std::make_unique<DiagImage>();
    auto mirror = std::make_unique<DiagImage>();
    std::string error;
    uint64_t length = 0;
    android::base::unique_fd fd;
    if (!loadImage(imagePath, Links::kRefuse, image.get(), &error) ||
        (fd = openMirror(mirrorPath, &length, &error)) < 0) {
        err << "zudiagnose: verify: " << error << "\n";
        return 2;
    }
    // What the mirror holds now, from the same descriptor that is written; zeros past the end
    // of a short file, which the writes then fill in.
    memset(mirror.get(), 0, sizeof(*mirror));
    size_t present = static_cast<size_t>(std::min<uint64_t>(length, kImageSize));
    if (!android::base::ReadFullyAtOffset(fd, mirror.get(), present, 0)) {
        err << "zudiagnose: verify: cannot read '" << toDisplayText(mirrorPath)
            << "': " << strerror(errno) << "\n";
        return 2;
    }
    const auto* from = reinterpret_cast<const uint8_t*>(image.get());
    const auto* now = reinterpret_cast<const uint8_t*>(mirror.get());
    size_t written = 0;
    const std::vector<Stretch> stretches = stretchesOfImage();
    for (const Stretch& stretch : stretches) {
        bool beyondEnd = static_cast<uint64_t>(stretch.offset) + stretch.size > length;
        if (!beyondEnd && memcmp(from + stretch.offset, now + stretch.offset, stretch.size) == 0) {
            continue;
        }
        if (!writeAt(fd, from + stretch.offset, stretch.size, stretch.offset)) {
            err << "zudiagnose: verify: writing " << stretch.name << " to '"
                << toDisplayText(mirrorPath) << "' failed: " << strerror(errno) << "\n";
            return 2;
        }
        out << "repair: " << stretch.name << " written to the mirror\n";
        ++written;
    }
    if (written > 0 && fdatasync(fd) != 0) {
        err << "zudiagnose: verify: syncing '" << toDisplayText(mirrorPath)
            << "' failed: " << strerror(errno) << "\n";
        return 2;
    }
    out << "repair: " << written << " of " << stretches.size() << " stretches written to '"
        << toDisplayText(mirrorPath) << "'\n";
    return 0;
}

}  // namespace zudiagnose
