/*
 * Appends bytes to a descriptor and, for a file it opened itself, counts them so that write()
 * knows when to shift the older files up and begin a new one.
 */
#include "LogOutput.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace android {
namespace logcat {

namespace {

int openAppending(const std::string& path, size_t* size) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a reader; whatever is not a regular
    // file is turned away below with EINVAL, which openFile() puts into words.
    int fd =
        open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0640);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (fd >= 0) *size = static_cast<size_t>(st.st_size);
    return fd;
}

}  // namespace

LogOutput::~LogOutput() {
    if (mOwned && mFd >= 0) close(mFd);
}

bool LogOutput::openFile(const std::string& path, size_t rotateKb, size_t rotateCount,
                         std::string* error) {
    int fd = openAppending(path, &mSize);
    if (fd < 0) {
        *error = "cannot open output file " + path + ": " +
                 (errno == EINVAL ? "not a regular file" : strerror(errno));
        return false;
    }
    mFd = fd;
    mOwned = true;
    mPath = path;
    mLimit = rotateKb * 1024;
    mCount = rotateCount;
    return true;
}

bool LogOutput::rotate() {
    close(mFd);
    mFd = -1;
    // Goes from the oldest down, so no file is overwritten before it has moved: with a count of 2,
    // FILE.1 becomes FILE.2, then FILE becomes FILE.1.
    for (size_t i = mCount; i > 0; --i) {
        std::string from = i == 1 ? mPath : mPath + "." + std::to_string(i - 1);
        rename(from.c_str(), (mPath + "." + std::to_string(i)).c_str());
    }
    mFd = openAppending(mPath, &mSize);
    return mFd >= 0;
}

bool LogOutput::write(const char* data, size_t length) {
    // Checked only before writing, so the data of one call stays in one file: with a limit of
    // 1024, a file of 1000 bytes still takes 100 more, and the next call rotates.
    if (mLimit > 0 && mSize >= mLimit && !rotate()) return false;
    while (length > 0) {
        ssize_t n = ::write(mFd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
        mSize += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace logcat
}  // namespace android
