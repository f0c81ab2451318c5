// Blocks a thread until a file in one directory changes, using an inotify descriptor of its own.
// arm opens it, and wait reads events until one matters or the deadline passes. The kernel queues
// events from arm on, so a caller that arms first, then looks at the file, then waits does not
// miss a change made in between.
#define LOG_TAG "ZuDiagnoseService"

#include "DirectoryWatch.h"

#include <errno.h>
#include <log/log.h>
#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace android {
namespace hostprops {

namespace {

// Files are published by rename or link and removed by unlink; a directory that is removed or
// moved away ends the watch.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE |
                                IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

DirectoryWatch::~DirectoryWatch() { close(); }

void DirectoryWatch::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
}

bool DirectoryWatch::arm(const std::string& dir) {
    close();
    mDir = dir;
    mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0) return false;
    if (inotify_add_watch(mFd, dir.c_str(), kWatchMask | IN_ONLYDIR) < 0) {
        // close may overwrite errno, and the caller needs the reason inotify_add_watch gave.
        int error = errno;
        close();
        errno = error;
        return false;
    }
    return true;
}

DirectoryWatch::Event DirectoryWatch::wait(const std::string& name, const Deadline& deadline) {
    if (mFd < 0) return Event::Error;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        if (deadline.passed()) return Event::TimedOut;
        struct pollfd pfd = {mFd, POLLIN, 0};
        int ready = poll(&pfd, 1, deadline.pollTimeout());
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            ALOGE("property store: poll on the watch of %s failed: %s", mDir.c_str(),
                  strerror(errno));
            return Event::Error;
        }
        if (ready == 0) continue;  // the deadline check above decides
        ssize_t length = read(mFd, buffer, sizeof(buffer));
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (length <= 0) {
            ALOGE("property store: read of the watch of %s failed: %s", mDir.c_str(),
                  strerror(errno));
            return Event::Error;
        }
        bool changed = false;
        bool gone = false;
        for (ssize_t offset = 0; offset < length;) {
            auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // Records vary in length: len counts the name with its padding, so a 16-byte header
            // with len 16 puts the next record 32 bytes on.
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            // An overflow record carries no name and would fail the name test below, although the
            // awaited change may be among the lost events.
            if (event->mask & IN_Q_OVERFLOW) changed = true;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
            // Dot-files are the store's temporary files, not yet published.
            bool published = event->len > 0 && event->name[0] != '.';
            if (published && (name.empty() || name == event->name)) changed = true;
        }
        // Gone wins over Changed in the same batch, because the caller must arm again before it
        // can wait for anything further.
        if (gone) return Event::Gone;
        if (changed) return Event::Changed;
    }
}

}  // namespace hostprops
}  // namespace android
