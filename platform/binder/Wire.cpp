// Socket paths and connections of the host binder.

#define LOG_TAG "ZuDiagnoseService"

#include "Wire.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

namespace android {
namespace wire {

// Builds the filesystem path of a service's socket, connects to it and receives messages with
// their descriptors. A connection runs from connectTo through reachablePath, which may hand back a
// path that goes through an open folder descriptor. That descriptor has to outlive the connect
// call, so connectTo closes it only afterwards. Failures are reported through errno, which the
// cleanup steps preserve.
bool isValidServiceName(const std::string& name) {
    // Refusing a leading dot also rules out "." and "..", which the character test below would
    // accept.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

std::string socketPath(const std::string& name) { return devicePath("/dev/socket/") + name; }

std::string reachablePath(const std::string& path, int* dirFd) {
    *dirFd = -1;
    // Below the device root the folder is reached without links, as the server's is, so a link
    // at R/dev/socket never leads a client to another tree's socket.
    std::string leaf;
    int folder = openFolderBelowRoot(path, &leaf);
    if (folder >= 0) {
        *dirFd = folder;
        return "/proc/self/fd/" + std::to_string(folder) + "/" + leaf;
    }
    // EXDEV alone moves on to the plain path; any other errno ends the lookup and is left for the
    // caller.
    if (errno != EXDEV) return "";
    // The strict comparison leaves room for the terminating NUL: with a 108-byte sun_path, 107
    // characters still fit.
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
    // Deep device roots (long temporary directories) do not fit sun_path; the directory's
    // descriptor does.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        errno = ENAMETOOLONG;
        return "";
    }
    int fd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "";
    // The substring keeps its slash, so "/long/dir/sock" with descriptor 7 becomes
    // "/proc/self/fd/7/sock".
    std::string viaFd = "/proc/self/fd/" + std::to_string(fd) + path.substr(slash);
    if (viaFd.size() >= sizeof(sockaddr_un::sun_path)) {
        close(fd);
        errno = ENAMETOOLONG;
        return "";
    }
    *dirFd = fd;
    return viaFd;
}

int connectTo(const std::string& path, int timeoutMs) {
    int dirFd;
    std::string target = reachablePath(path, &dirFd);
    if (target.empty()) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        int saved = errno;
        if (dirFd >= 0) close(dirFd);
        errno = saved;
        return -1;
    }
    // 1500 ms becomes 1 s and 500000 us; zero or less leaves the socket without a time limit.
    if (timeoutMs > 0) {
        // Unix connect(2) honours the send time-out while the listener's backlog is full.
        timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, target.c_str(), target.size() + 1);
    int result = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // Saved before the closes, which may overwrite errno.
    int saved = errno;
    if (dirFd >= 0) close(dirFd);
    if (result < 0) {
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

ssize_t receiveMessage(int fd, uint8_t* buffer, size_t size, int flags,
                       std::vector<android::base::unique_fd>* fds) {
    DescriptorSpace control;
    iovec part = {buffer, size};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof(control.bytes);
    ssize_t received;
    do {
        // With MSG_TRUNC the result is the message's full length, so a value above size tells the
        // caller that the tail was cut off.
        received = recvmsg(fd, &message, flags | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return received;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the header too; two descriptors leave 8 bytes of payload, and 8 / 4
        // gives 2.
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received_fd;
            memcpy(&received_fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            // Appends to whatever the vector already holds, and each unique_fd closes its
            // descriptor when destroyed.
            fds->emplace_back(received_fd);
        }
    }
    return received;
}

uint8_t* threadBuffer() {
    // Each thread has its own buffer, freed when the thread exits; a later use on the same thread
    // overwrites the earlier contents.
    static thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMaxMessage]);
    return buffer.get();
}

}  // namespace wire
}  // namespace android
