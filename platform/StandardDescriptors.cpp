#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zuhost/StandardDescriptors.h>

namespace android {

bool openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is |fd| itself, since every lower one is open by now.
        int opened = open("/dev/null", O_RDWR);
        if (opened < 0) return false;
        if (opened != fd) {
            close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace android
