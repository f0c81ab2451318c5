#include "ImageFile.h"

#include <android-base/unique_fd.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "ImageRead.h"

namespace zudiagnose {

using android::DiagImage;
using android::kImageSize;
using android::kRawDevicePath;

namespace {

// realpath resolves links and dot segments on both sides, so two spellings of one file match. A
// path that cannot be resolved compares as different.
bool samePath(const std::string& a, const std::string& b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a.c_str(), ra) != nullptr && realpath(b.c_str(), rb) != nullptr &&
           strcmp(ra, rb) == 0;
}

// Opens |path| and reads its first 232928 bytes into |image| (zeros behind a shorter one);
// |size| gets how many there were and |length| the length of the whole file or device.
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
    ImageHead head;
    if (!readImageHead(fd, path, image, &head, error)) return false;
    // Only a file longer than an image needs the comparison of paths (two realpath calls).
    *raw = head.blockDevice || (head.length > kImageSize &&
                                samePath(path, android::environment::devicePath(kRawDevicePath)));
    *size = head.size;
    *length = static_cast<long long>(head.length);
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
