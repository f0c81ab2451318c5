#include "capture/CaptureChildren.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace android {

namespace {

using android::base::unique_fd;

std::mutex gChildrenLock;
std::vector<unique_fd> gChildren;  // guarded by gChildrenLock; one read end per live child

// Drops the read ends whose child has ended.
void dropEndedLocked() {
    std::vector<struct pollfd> ends;
    for (const unique_fd& end : gChildren) ends.push_back({end.get(), POLLIN, 0});
    if (poll(ends.data(), ends.size(), 0) <= 0) return;
    std::vector<unique_fd> alive;
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i].revents == 0) alive.push_back(std::move(gChildren[i]));
    }
    gChildren = std::move(alive);
}

}  // namespace

bool captureChildRoom() {
    std::lock_guard<std::mutex> guard(gChildrenLock);
    dropEndedLocked();
    return gChildren.size() < size_t{kCaptureChildrenAlive};
}

pid_t forkCaptureChild() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    unique_fd readEnd(ends[0]);
    unique_fd writeEnd(ends[1]);
    pid_t pid = fork();
    if (pid == 0) {
        // The child keeps its write end open until it ends; the read ends of earlier children
        // that it inherited close when it runs a command or ends.
        readEnd.reset();
        [[maybe_unused]] const int keptOpen = writeEnd.release();
        return 0;
    }
    if (pid > 0) {
        std::lock_guard<std::mutex> guard(gChildrenLock);
        gChildren.push_back(std::move(readEnd));
    }
    return pid;
}

}  // namespace android
