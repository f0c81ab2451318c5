// The host binder's wire: one SOCK_SEQPACKET message per transaction and one per reply, on a
// Unix socket R/dev/socket/NAME per published service.
//
//   request: RequestHeader (code, flags), then the data parcel's bytes; the parcel's
//            descriptors, at most kMaxDescriptors, ride along as SCM_RIGHTS in their order
//   reply:   ReplyHeader (status), then, when the status is NO_ERROR, the reply parcel's bytes
//
// A message may hold at most kMaxMessage bytes, about what the binder driver lets one
// transaction carry; larger ones are refused.
#pragma once

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <utils/Errors.h>

#include <memory>
#include <string>
#include <vector>

namespace android {
namespace wire {

struct RequestHeader {
    uint32_t code;
    uint32_t flags;
};

struct ReplyHeader {
    int32_t status;
};

constexpr size_t kMaxMessage = 1024 * 1024;
// Descriptors one request may carry; the kernel drops any beyond them.
constexpr size_t kMaxDescriptors = 16;

// Control space for kMaxDescriptors descriptors, aligned for a cmsghdr.
union DescriptorSpace {
    cmsghdr header;
    char bytes[CMSG_SPACE(kMaxDescriptors * sizeof(int))];
};

// Receives one message of at most |size| bytes into |buffer| with recvmsg(|flags| |
// MSG_TRUNC), the descriptors that came with it into |fds| (close-on-exec, owned by the
// caller). What recvmsg returns; EINTR is retried.
ssize_t receiveMessage(int fd, uint8_t* buffer, size_t size, int flags,
                       std::vector<android::base::unique_fd>* fds);

// Names are plain words (letters, digits, '.', '_', '-'), so a name can never lead the
// socket path out of R/dev/socket.
bool isValidServiceName(const std::string& name);

// R/dev/socket/NAME.
std::string socketPath(const std::string& name);

// The path to hand to connect(2) for |path|: below the device root one through /proc/self/fd of
// its folder, reached without links (<zuhost/DeviceRoot.h>); elsewhere the path itself when it
// fits a sockaddr_un, else one through /proc/self/fd of its folder. The folder's descriptor is
// kept open in |dirFd| (closed by the caller; -1 when unused). Empty with errno set when none
// works.
std::string reachablePath(const std::string& path, int* dirFd);

// Connects a blocking, close-on-exec SOCK_SEQPACKET socket to |path|; -1 with errno set on
// failure. With |timeoutMs| > 0 the connect and every later send and receive on it give up
// after that long.
int connectTo(const std::string& path, int timeoutMs);

// A buffer of kMaxMessage bytes for this thread, allocated once.
uint8_t* threadBuffer();

}  // namespace wire
}  // namespace android
