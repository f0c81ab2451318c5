#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>

#include <atomic>

namespace android {

namespace {

std::atomic<unsigned long long> gTempCounter{0};

// Reads errno, so call it before anything else, such as unlink, can change it.
std::string failure(const char* call, const std::string& path) {
    return std::string(call) + " " + path + " failed: " + strerror(errno);
}

// Writes |contents| with |mode| to a new temporary file in the folder |dirFd| (the host path
// |dir|); returns its name or "".
std::string writeTemp(int dirFd, const std::string& dir, const std::string& contents, mode_t mode,
                      std::string* error) {
    std::string name = uniqueTempName();
    std::string path = dir + "/" + name;
    base::unique_fd fd(
        openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd < 0) {
        *error = failure("open", path);
        return "";
    }
    bool ok = base::WriteFully(fd, contents.data(), contents.size());
    if (!ok) *error = failure("write", path);
    if (ok && fchmod(fd, mode) != 0) {
        *error = failure("chmod", path);
        ok = false;
    }
    if (close(fd.release()) != 0 && ok) {
        *error = failure("write", path);
        ok = false;
    }
    if (!ok) {
        unlinkat(dirFd, name.c_str(), 0);
        return "";
    }
    return name;
}

}  // namespace

std::string uniqueTempName() {
    // The pid tells processes apart, the counter threads and successive writes; a forked child
    // has its own pid, so the counter it inherits cannot collide.
    return ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++gTempCounter);
}

PublishResult publishFile(const std::string& dir, const std::string& name,
                          const std::string& contents, mode_t mode, bool exclusive,
                          std::string* error) {
    // Every step inside the folder's descriptor, the folder reached without a link: a link at
    // it or above would put the file, and the replacement, in another tree.
    base::unique_fd dirFd(openBelowRoot(dir, O_RDONLY | O_DIRECTORY));
    if (dirFd < 0) {
        *error = failure("open", dir);
        return PublishResult::IoError;
    }
    std::string temp = writeTemp(dirFd, dir, contents, mode, error);
    if (temp.empty()) return PublishResult::IoError;
    std::string path = dir + "/" + name;
    PublishResult result = PublishResult::Ok;
    if (exclusive) {
        if (linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0) != 0) {
            if (errno == EEXIST) {
                result = PublishResult::Exists;
            } else {
                *error = failure("link", path);
                result = PublishResult::IoError;
            }
        }
        unlinkat(dirFd, temp.c_str(), 0);
    } else if (renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        *error = failure("rename to", path);
        unlinkat(dirFd, temp.c_str(), 0);
        result = PublishResult::IoError;
    }
    return result;
}

bool replaceFile(const std::string& path, const std::string& contents, mode_t mode,
                 std::string* error) {
    size_t slash = path.rfind('/');
    // "a/b" gives "a" and "b", "/b" gives "/" and "b", and "b" gives "." and "b".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return publishFile(dir, name, contents, mode, false, error) == PublishResult::Ok;
}

}  // namespace android
