/*
 * Sends a text in rounds of poll and write, counting the bytes that got out as it goes.
 */
#include "service/BoundedWrite.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace android {

bool writeWithin(int fd, const std::string& text, std::chrono::milliseconds limit,
                 size_t* written) {
    using Clock = std::chrono::steady_clock;
    // Set once, so all rounds and retries share one limit.
    const Clock::time_point deadline = Clock::now() + limit;
    *written = 0;
    while (*written < text.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry = {fd, POLLOUT, 0};
        // Clamped to 0 because poll takes a negative timeout as waiting for ever.
        int ready = poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        // With POLLOUT also set, write is still tried and reports the error itself.
        if ((entry.revents & (POLLERR | POLLHUP)) != 0 && (entry.revents & POLLOUT) == 0) {
            errno = EPIPE;
            return false;
        }
        // With a PIPE_BUF of 4096, 10000 bytes go out as 4096, 4096 and 1808.
        size_t chunk = std::min<size_t>(text.size() - *written, PIPE_BUF);
        ssize_t n = write(fd, text.data() + *written, chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        *written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace android
