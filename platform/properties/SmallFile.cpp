#define LOG_TAG "ZuDiagnoseService"

#include "SmallFile.h"

#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

namespace android {
namespace hostprops {

std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    // Never through a linked folder, which would make another tree's files properties; a
    // property file that is a link is read where it leads.
    int fd = openBelowRoot(path, O_RDONLY | O_NONBLOCK, 0, /*followLastLink=*/true);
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
