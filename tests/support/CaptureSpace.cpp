/*
 * Mounts a large tmpfs when run as root, otherwise measures the free space, and leaves the outcome
 * in skipReason(), which a test reads before it captures.
 */
#include "support/CaptureSpace.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {

CaptureSpace::CaptureSpace(const std::string& dir) : mDir(dir) {
    makeDirs(dir);
    if (geteuid() == 0) {
        mMounted = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8g") == 0;
        if (!mMounted) {
            ADD_FAILURE() << "mount of a tmpfs at " << dir << ": " << strerror(errno);
            mSkipReason = "no tmpfs at " + dir;
        }
        return;
    }
    struct statfs fs;
    // The cast makes the product 64-bit. f_bavail counts the blocks open to unprivileged users, so
    // root's reserve is left out.
    if (statfs(dir.c_str(), &fs) != 0 ||
        static_cast<uint64_t>(fs.f_bsize) * fs.f_bavail < (5ULL << 30)) {
        mSkipReason = "needs root (for a tmpfs at R/data) or 5 GiB free in " + dir;
    }
}

CaptureSpace::~CaptureSpace() {
    if (mMounted) umount2(mDir.c_str(), MNT_DETACH);
}

}  // namespace testing
}  // namespace android
