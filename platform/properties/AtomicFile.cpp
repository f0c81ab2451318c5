// Puts a value under its final name in one step and reads such files back up to a size limit.
// Publishing runs from a unique temporary name through the full write to a link or rename, so a
// failure before that last step leaves the target as it was. The temporary file is made in the
// target's own directory because neither call can cross file systems. The name counter is the only
// shared state and is atomic, so callers need no lock here.
#define LOG_TAG "ZuDiagnoseService"

#include "AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/WriteAll.h>

#include <atomic>

namespace android {
namespace hostprops {

namespace {

std::atomic<unsigned long long> gTempCounter{0};

// Writes |contents| to a new temporary file in |dir|; returns its path or "".
std::string writeTemp(const std::string& dir, const std::string& contents) {
    std::string path = dir + "/" + uniqueTempName();
    // O_EXCL makes the open fail if the name is already there, so a leftover file is never written
    // into.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        ALOGE("property store: open %s failed: %s", path.c_str(), strerror(errno));
        return "";
    }
    bool ok = writeAll(fd, contents);
    // close may overwrite errno, so the write's error is kept for the log. A close that fails
    // after a good write also counts as a failure, because some file systems report write errors
    // only then.
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ALOGE("property store: write %s failed: %s", path.c_str(), strerror(savedErrno));
        unlink(path.c_str());
        return "";
    }
    return path;
}

}  // namespace

std::string uniqueTempName() {
    // The pid tells processes apart, the counter threads and successive writes; a forked child
    // has its own pid, so the counter it inherits cannot collide.
    return ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++gTempCounter);
}

PublishResult publishFile(const std::string& dir, const std::string& name,
                          const std::string& contents, bool exclusive) {
    std::string temp = writeTemp(dir, contents);
    if (temp.empty()) return PublishResult::IoError;
    std::string path = dir + "/" + name;
    PublishResult result = PublishResult::Ok;
    if (exclusive) {
        if (link(temp.c_str(), path.c_str()) != 0) {
            if (errno == EEXIST) {
                result = PublishResult::Exists;
            } else {
                ALOGE("property store: link %s failed: %s", path.c_str(), strerror(errno));
                result = PublishResult::IoError;
            }
        }
        // After a link the file has two names, and after a failed one the temporary is useless, so
        // it goes either way. A successful rename leaves none behind.
        unlink(temp.c_str());
    } else if (rename(temp.c_str(), path.c_str()) != 0) {
        ALOGE("property store: rename to %s failed: %s", path.c_str(), strerror(errno));
        unlink(temp.c_str());
        result = PublishResult::IoError;
    }
    return result;
}

std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the check below could
    // reject it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) {
            ALOGE("property store: open %s failed: %s", path.c_str(), strerror(errno));
        }
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ALOGE("property store: %s is not a regular file", path.c_str());
        close(fd);
        return std::nullopt;
    }
    std::string contents(limit, '\0');
    size_t done = 0;
    // A read may return less than asked, so it repeats until end of file or the limit. A longer
    // file is cut without an error: 10 bytes with a limit of 4 give the first 4.
    while (done < limit) {
        ssize_t n = read(fd, &contents[done], limit - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ALOGE("property store: read %s failed: %s", path.c_str(), strerror(errno));
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    contents.resize(done);
    return contents;
}

}  // namespace hostprops
}  // namespace android
