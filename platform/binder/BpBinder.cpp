// The client side of the host binder wire (layout in Wire.h).

#define LOG_TAG "ZuDiagnoseService"

#include <binder/BpBinder.h>
#include <binder/Parcel.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Wire.h"

namespace android {

namespace {

// Idle connections kept beyond this many are closed; a burst of threads opens its own.
constexpr size_t kMaxIdle = 16;

status_t transportError(int error) {
    return (error == EAGAIN || error == EWOULDBLOCK) ? TIMED_OUT : DEAD_OBJECT;
}

ssize_t sendRequest(int fd, const msghdr& request) {
    ssize_t sent;
    do {
        sent = sendmsg(fd, &request, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

bool isClosedByPeer(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

}  // namespace

BpBinder::BpBinder(const std::string& path, int firstFd, int timeoutMs)
    : mPath(path), mTimeoutMs(timeoutMs) {
    if (firstFd >= 0) mIdle.push_back(firstFd);
}

BpBinder::~BpBinder() {
    for (int fd : mIdle) close(fd);
}

const String16& BpBinder::getInterfaceDescriptor() const {
    static const String16 unknown;
    return unknown;
}

status_t BpBinder::dump(int fd, const Vector<String16>& args) {
    Parcel data;
    data.writeFileDescriptor(fd);
    data.writeInt32(static_cast<int32_t>(args.size()));
    for (size_t i = 0; i < args.size(); ++i) data.writeString16(args[i]);
    Parcel reply;
    return transact(DUMP_TRANSACTION, data, &reply);
}

int BpBinder::takeConnection(bool* reused) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        *reused = !mIdle.empty();
        if (*reused) {
            int fd = mIdle.back();
            mIdle.pop_back();
            return fd;
        }
    }
    return wire::connectTo(mPath, mTimeoutMs);
}

void BpBinder::giveBack(int fd) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mIdle.size() < kMaxIdle) {
            mIdle.push_back(fd);
            return;
        }
    }
    close(fd);
}

status_t BpBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    if (sizeof(wire::RequestHeader) + data.dataSize() > wire::kMaxMessage) {
        return FAILED_TRANSACTION;
    }
    bool reused;
    int fd = takeConnection(&reused);
    if (fd < 0) return DEAD_OBJECT;

    wire::RequestHeader header = {code, flags};
    iovec parts[2] = {{&header, sizeof(header)},
                      {const_cast<uint8_t*>(data.data()), data.dataSize()}};
    msghdr request = {};
    request.msg_iov = parts;
    request.msg_iovlen = data.dataSize() > 0 ? 2 : 1;
    const std::vector<int>& fds = data.fileDescriptors();
    if (fds.size() > wire::kMaxDescriptors) {
        close(fd);
        return FAILED_TRANSACTION;
    }
    wire::DescriptorSpace control;
    if (!fds.empty()) {
        request.msg_control = control.bytes;
        request.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&request);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    }
    ssize_t sent = sendRequest(fd, request);
    // The server closes a connection that stays silent while other clients wait for a place
    // (and all of them when it stops): an idle one it has closed refuses the request, which
    // then goes on a new connection. Nothing was delivered, so nothing runs twice.
    if (sent < 0 && reused && isClosedByPeer(errno)) {
        close(fd);
        fd = wire::connectTo(mPath, mTimeoutMs);
        if (fd < 0) return DEAD_OBJECT;
        sent = sendRequest(fd, request);
    }
    if (sent < 0) {
        status_t error = errno == EMSGSIZE ? FAILED_TRANSACTION : transportError(errno);
        close(fd);
        return error;
    }

    uint8_t* buffer = wire::threadBuffer();
    ssize_t received;
    do {
        received = recv(fd, buffer, wire::kMaxMessage, MSG_TRUNC);
    } while (received < 0 && errno == EINTR);
    // A lost, timed-out or malformed reply leaves the connection out of step: drop it.
    if (received <= 0) {
        status_t error = received == 0 ? DEAD_OBJECT : transportError(errno);
        close(fd);
        return error;
    }
    if (static_cast<size_t>(received) > wire::kMaxMessage ||
        static_cast<size_t>(received) < sizeof(wire::ReplyHeader)) {
        close(fd);
        return FAILED_TRANSACTION;
    }
    giveBack(fd);

    wire::ReplyHeader replyHeader;
    memcpy(&replyHeader, buffer, sizeof(replyHeader));
    if (replyHeader.status != NO_ERROR) return replyHeader.status;
    if (reply != nullptr) {
        reply->setData(buffer + sizeof(replyHeader),
                       static_cast<size_t>(received) - sizeof(replyHeader));
    }
    return NO_ERROR;
}

}  // namespace android
