/*
 * Loops over write() until the whole string is out, resuming after partial writes and retrying
 * when a signal interrupts.
 */
#include <errno.h>
#include <unistd.h>
#include <zuhost/WriteAll.h>

namespace android {

bool writeAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, so a stale one is cleared.
            if (n == 0) errno = 0;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace android
