#define LOG_TAG "ZuDiagnoseService"

#include "StoreWait.h"

#include <errno.h>
#include <log/log.h>
#include <poll.h>
#include <string.h>

#include <algorithm>

#include "DirectoryWatch.h"
#include "PropertyPaths.h"

namespace android {
namespace hostprops {

namespace {

// Sleeps until the next re-read or the deadline, whichever comes first.
void pauseBeforeReread(const Deadline& deadline) {
    int left = deadline.pollTimeout();
    int pause = static_cast<int>(kRereadInterval.count());
    poll(nullptr, 0, left < 0 ? pause : std::min(left, pause));
}

}  // namespace

bool waitInStoreDir(const char* deviceDir, const std::string& name, const Deadline& deadline,
                    const std::function<bool(const std::string& dir)>& found) {
    DirectoryWatch watch;
    bool warned = false;
    for (;;) {
        std::string dir = ensureDeviceDir(deviceDir);
        if (dir.empty()) return false;
        bool armed = watch.arm(dir);
        if (!armed && !warned) {
            ALOGW("property store: cannot watch %s (%s); looking again every %lld ms", dir.c_str(),
                  strerror(errno), static_cast<long long>(kRereadInterval.count()));
            warned = true;
        }
        // Looked at after the watch is armed: a change in between is seen either here or as
        // an event, never lost.
        for (;;) {
            if (found(dir)) return true;
            if (deadline.passed()) return false;
            if (!armed) break;
            DirectoryWatch::Event event = watch.wait(name, deadline);
            if (event == DirectoryWatch::Event::Changed) continue;
            if (event == DirectoryWatch::Event::Gone) break;
            if (event == DirectoryWatch::Event::TimedOut) return found(dir);
            armed = false;  // the watch failed: look again after a pause
            break;
        }
        if (!armed) pauseBeforeReread(deadline);
    }
}

}  // namespace hostprops
}  // namespace android
