#include "LogRingState.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SharedMapping.h"

namespace android {

LogRingState* mapLogRingState(int dirFd, const char* lockName) {
    int fd = openat(dirFd, lockName,
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    // Only the store's own regular file of one link, which no other user may truncate, is
    // mapped; a file shorter than the state is grown (with zeros, so a fresh store starts at no
    // bytes and no rotations).
    void* mapped = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        safeToMapShared(st, true) &&
        (static_cast<size_t>(st.st_size) >= sizeof(LogRingState) ||
         ftruncate(fd, sizeof(LogRingState)) == 0)) {
        mapped = mapSharedGuarded(fd, sizeof(LogRingState), PROT_READ | PROT_WRITE);
    }
    close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<LogRingState*>(mapped);
}

}  // namespace android
