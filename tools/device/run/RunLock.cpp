/*
 * Makes a file lock stand for the right to serve a device root. acquire() opens the file, locks
 * it, writes the pid and only then moves the descriptor into mFd; on an earlier return the local
 * descriptor closes and any lock goes with it. A refused caller reads the pid through its own
 * descriptor to name the holder.
 */
#include "RunLock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include <string>

namespace zudevice {

namespace {

// The pid the holder wrote, as text; empty when it cannot be read.
std::string holderPid(int fd) {
    // At most 15 bytes are read. A failed read, an empty file or any character but a digit gives
    // "", and holderText then leaves the pid out.
    char text[16] = {};
    ssize_t length = pread(fd, text, sizeof(text) - 1, 0);
    if (length <= 0) return "";
    std::string pid(text, static_cast<size_t>(length));
    return pid.find_first_not_of("0123456789") == std::string::npos ? pid : "";
}

std::string holderText(int fd) {
    std::string pid = holderPid(fd);
    return "another zudiagnose-device run" + (pid.empty() ? "" : " (pid " + pid + ")") +
           " serves " + android::deviceRoot();
}

}  // namespace

std::string RunLock::holder() {
    if (!android::hostprops::initIsServing()) return "";
    android::base::unique_fd fd(android::openBelowRoot(runLockPath(), O_RDONLY | O_NONBLOCK));
    return holderText(fd.get());
}

std::string runLockPath() { return android::hostprops::initLockPath(); }

bool RunLock::acquire(std::string* error) {
    const std::string path = runLockPath();
    // Opened without O_TRUNC, since the file may hold another process's pid, needed for the
    // refusal. O_NONBLOCK keeps a FIFO at this path from hanging the open before the file type is
    // checked.
    android::base::unique_fd fd(android::openBelowRoot(path, O_RDWR | O_CREAT | O_NONBLOCK, 0644));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        *error = "cannot open the lock file " + path + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "the lock file " + path + " is not a regular file";
        return false;
    }
    // Zeroed l_start and l_len cover the whole file, and open file description locks require l_pid
    // to be 0.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd.get(), F_OFD_SETLK, &whole) != 0) {
        if (errno != EAGAIN && errno != EACCES) {
            *error = "cannot lock " + path + ": " + strerror(errno);
            return false;
        }
        *error = holderText(fd.get()) + "; stop it first";
        return false;
    }
    const std::string pid = std::to_string(getpid());
    // Emptied first, or a shorter pid would keep old digits: "678" over "12345" would read
    // "67845".
    if (ftruncate(fd.get(), 0) != 0 ||
        pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    mFd = std::move(fd);
    return true;
}

}  // namespace zudevice
