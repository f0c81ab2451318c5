// One `zudiagnose-device run` per device root: two would both serve every "ctl.start" request
// and run two modem loggers and two copies into the same folders.
#pragma once

#include <android-base/unique_fd.h>

#include <string>

namespace zudevice {

// The lock file R/dev/zudiagnose-device.lock: the running simulator holds an open file
// description lock on it, which the kernel drops when the process ends, however it ends, and
// writes its pid into it for the message of a second one.
std::string runLockPath();

class RunLock {
public:
    // Takes the lock of the current device root; false with |error| saying who holds it or
    // what failed. The lock file is never followed through a link.
    bool acquire(std::string* error);
    // "another zudiagnose-device run (pid N) serves R" while some process holds the lock of
    // the current root; "" when none does.
    static std::string holder();

private:
    android::base::unique_fd mFd;  // holds the lock while open
};

}  // namespace zudevice
