/*
 * Loads the fixed-size head of a diagnose image or raw mirror from an open descriptor and words
 * the comparison of two loaded images. The size found by readImageHead ends up in ImageHead::size,
 * which is the kind of count firstDifference needs as mirrorSize to tell bytes read from zero
 * fill.
 */
#include "ImageRead.h"

#include <android-base/file.h>
#include <android-base/stringprintf.h>
#include <errno.h>
#include <inttypes.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>

#include "ImageText.h"

namespace zudiagnose {

using android::DiagImage;
using android::kHeaderSize;
using android::kImageSize;
using android::kMinIssueType;
using android::kRecordSize;
using android::base::StringPrintf;

namespace {

// "the header", or "record 3 (ISSUE_CRASH_MODEM) at offset 3232" for the byte at |offset|.
std::string stretchName(size_t offset) {
    // Needs an offset below kImageSize, or it would name a record past the last. The division
    // rounds down, so each byte of record 3, from 3232 on, gives the same name and start offset.
    if (offset < kHeaderSize) return "the header";
    int32_t type = static_cast<int32_t>((offset - kHeaderSize) / kRecordSize) + kMinIssueType;
    return StringPrintf("%s at offset %" PRId64, recordName(type).c_str(),
                        android::recordOffset(type));
}

}  // namespace

bool readImageHead(int fd, const std::string& name, DiagImage* image, ImageHead* head,
                   std::string* error) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *error = "cannot read '" + name + "': " + strerror(errno);
        return false;
    }
    head->length = static_cast<uint64_t>(status.st_size);
    head->blockDevice = S_ISBLK(status.st_mode);
    // st_size does not give a block device's capacity, so the kernel is asked for it.
    if (head->blockDevice && ioctl(fd, BLKGETSIZE64, &head->length) != 0) {
        *error = "cannot read '" + name + "': " + strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode) && !head->blockDevice) {
        *error = "'" + name + "' is not a regular file or a block device";
        return false;
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(head->length, kImageSize));
    // Clears only the tail the read will not reach; an empty file gives an all-zero image, size 0
    // and success.
    memset(reinterpret_cast<char*>(image) + want, 0, kImageSize - want);
    // A premature end of file sets no errno, so a stale value would be reported as the cause.
    errno = 0;
    // From the start whatever the descriptor's offset: pread, as a shared descriptor needs.
    if (!android::base::ReadFullyAtOffset(fd, image, want, 0)) {
        *error = "cannot read '" + name +
                 "': " + (errno != 0 ? strerror(errno) : "it grew shorter while it was read");
        return false;
    }
    head->size = want;
    return true;
}

std::string firstDifference(const DiagImage& image, const DiagImage& mirror, size_t mirrorSize) {
    const char* a = reinterpret_cast<const char*>(&image);
    const char* b = reinterpret_cast<const char*>(&mirror);
    // Bytes past mirrorSize are fill, not mirror content, and must not count as a difference. A
    // differing byte is reported ahead of a short mirror.
    size_t common = std::min(mirrorSize, kImageSize);
    auto first = std::mismatch(a, a + common, b);
    if (first.first != a + common) {
        return "they differ, first in " + stretchName(static_cast<size_t>(first.first - a));
    }
    if (mirrorSize < kImageSize) return "the mirror ends in " + stretchName(mirrorSize);
    return "they agree";
}

}  // namespace zudiagnose
