#include "OutputFile.h"

#include <android-base/file.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>

namespace zudiagnose {

namespace {

// Output goes out in pieces of this size, so a large export never holds more.
constexpr size_t kBufferSize = 1 << 20;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a path that is not replaced is, for the refusal.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISREG(mode)) return "a link to a regular file";
    return "not a regular file";
}

}  // namespace

OutputFile::~OutputFile() {
    if (!mTemporary.empty()) unlinkat(mDirFd, mTemporary.c_str(), 0);
}

bool OutputFile::open(const std::string& path, std::string* error) {
    mPath = path;
    // Every later step works inside this one descriptor of the folder the user named, so a link
    // planted in it, or the folder replaced meanwhile, leads none of them elsewhere.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    mName = path.substr(slash == std::string::npos ? 0 : slash + 1);
    mDirFd.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (mDirFd < 0) return failed(error);
    if (mName.empty() || mName == "." || mName == "..") {
        errno = EISDIR;
        return failed(error);
    }
    struct stat named;
    bool exists = fstatat(mDirFd, mName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return failed(error);
    if (!exists || S_ISREG(named.st_mode)) return openTemporary(error);
    // Through a link too: /dev/stdout is one. The type is checked again on the open descriptor,
    // so a path changed in between is refused as well.
    struct stat target, out;
    bool haveTarget = fstatat(mDirFd, mName.c_str(), &target, 0) == 0;
    bool isStdout = haveTarget && S_ISREG(target.st_mode) && fstat(STDOUT_FILENO, &out) == 0 &&
                    sameFile(target, out);
    if (haveTarget && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode) || isStdout)) {
        mFd.reset(isStdout ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                           : openat(mDirFd, mName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (mFd < 0 || fstat(mFd, &opened) != 0) return failed(error);
        if (sameFile(opened, target) || S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode)) {
            return true;
        }
        mFd.reset();
    }
    *error = "'" + path + "' is " + (haveTarget ? kindOf(target.st_mode) : "a link to nothing") +
             ", which is never replaced";
    return false;
}

bool OutputFile::openTemporary(std::string* error) {
    // A fresh name beside the output; O_EXCL, so a name someone else holds (or planted) is
    // never used, and a few tries past a collision.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = mName + android::uniqueTempName();
        mFd.reset(openat(mDirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
        if (mFd >= 0) {
            mTemporary = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    return failed(error);
}

bool OutputFile::write(std::string_view bytes, std::string* error) {
    mBuffer.append(bytes);
    return mBuffer.size() < kBufferSize || flush(error);
}

bool OutputFile::flush(std::string* error) {
    if (!android::base::WriteFully(mFd, mBuffer.data(), mBuffer.size())) return failed(error);
    mBuffer.clear();
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (!flush(error)) return false;
    if (mTemporary.empty()) return true;
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(mFd, 0666 & ~mask) != 0 || fsync(mFd) != 0 ||
        renameat(mDirFd, mTemporary.c_str(), mDirFd, mName.c_str()) != 0) {
        return failed(error);
    }
    mTemporary.clear();
    return true;
}

bool OutputFile::isStandardOutput() const {
    struct stat mine, out;
    return mFd >= 0 && fstat(mFd, &mine) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           sameFile(mine, out);
}

bool OutputFile::failed(std::string* error) {
    *error = "cannot write '" + mPath + "': " + strerror(errno);
    return false;
}

bool writeOutputFile(const std::string& path, std::string_view contents, std::string* error,
                     bool* toStandardOutput) {
    OutputFile file;
    if (!file.open(path, error)) return false;
    if (toStandardOutput != nullptr) *toStandardOutput = file.isStandardOutput();
    return file.write(contents, error) && file.commit(error);
}

}  // namespace zudiagnose
