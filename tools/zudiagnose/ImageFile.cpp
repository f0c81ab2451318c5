#include "ImageFile.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <zuhost/DeviceRoot.h>

#include <algorithm>

namespace zudiagnose {

using android::DiagImage;
using android::kImageSize;
using android::kRawDevicePath;

namespace {

bool samePath(const std::string& a, const std::string& b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a.c_str(), ra) != nullptr && realpath(b.c_str(), rb) != nullptr &&
           strcmp(ra, rb) == 0;
}

// Reads the first 232928 bytes of |path| into |image| (zeros behind a shorter one); |size|
// gets how many there were and |length| the length of the whole file or device.
bool readHead(const std::string& path, Links links, DiagImage* image, size_t* size,
              long long* length, bool* raw, std::string* error) {
    // Non-blocking, so a FIFO cannot hold the open; the type is checked before any read.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    android::base::unique_fd fd(
        open(path.c_str(), links == Links::kFollow ? flags : flags | O_NOFOLLOW));
    if (fd < 0) {
        *error = "cannot open '" + path + "': " + strerror(errno);
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *error = "cannot read '" + path + "': " + strerror(errno);
        return false;
    }
    uint64_t bytes = static_cast<uint64_t>(status.st_size);
    if (S_ISBLK(status.st_mode) && ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        *error = "cannot read '" + path + "': " + strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        *error = "'" + path + "' is not a regular file or a block device";
        return false;
    }
    // Only a file longer than an image needs the comparison of paths (two realpath calls).
    *raw = S_ISBLK(status.st_mode) ||
           (bytes > kImageSize && samePath(path, android::devicePath(kRawDevicePath)));
    size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, kImageSize));
    memset(reinterpret_cast<char*>(image) + want, 0, kImageSize - want);
    errno = 0;
    if (!android::base::ReadFully(fd, image, want)) {
        *error = "cannot read '" + path +
                 "': " + (errno != 0 ? strerror(errno) : "it grew shorter while it was read");
        return false;
    }
    *size = want;
    *length = static_cast<long long>(bytes);
    return true;
}

}  // namespace

bool loadImage(const std::string& path, Links links, DiagImage* image, std::string* error,
               ImageKind kind) {
    size_t size = 0;
    long long length = 0;
    bool raw = false;
    if (!readHead(path, links, image, &size, &length, &raw, error)) return false;
    raw = raw || kind == ImageKind::kRawPull;
    if (size < kImageSize) {
        *error = "'" + path + "' is " + std::to_string(length) + " bytes long, " +
                 (raw ? "shorter than" : "not") + " the 232928 bytes of a diagnose image";
        return false;
    }
    if (length > static_cast<long long>(kImageSize) && !raw) {
        *error = "'" + path + "' is " + std::to_string(length) +
                 " bytes long, not the 232928 bytes of a diagnose image (a pull of the raw "
                 "partition, whose first 232928 bytes are the image, is read with --raw)";
        return false;
    }
    return true;
}

bool loadMirror(const std::string& path, Links links, DiagImage* image, size_t* size,
                std::string* error) {
    long long length = 0;
    bool raw = false;
    return readHead(path, links, image, size, &length, &raw, error);
}

}  // namespace zudiagnose
