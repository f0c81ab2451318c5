/*
 * Opens the root on first use without a lock and publishes one descriptor, which the destructor
 * closes.
 */
#include "store/StoreRoot.h"

#include <diagnose/DeviceEnvironment.h>
#include <diagnose/OpenBeneath.h>
#include <unistd.h>

#include <string>

namespace android {

StoreRoot::~StoreRoot() {
    int fd = mFd.load(std::memory_order_acquire);
    if (fd >= 0) close(fd);
}

int StoreRoot::descriptor() {
    int fd = mFd.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    std::string root = environment::deviceRoot();
    int opened = openDeviceRootDirectory(root.c_str());
    if (opened < 0) return -1;
    // Stored before the descriptor is published, so a thread that gets the descriptor from |mFd|
    // also sees this flag set.
    mSystemRoot.store(android::isSystemRoot(root.c_str()), std::memory_order_release);
    if (mFd.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) return opened;
    close(opened);  // another thread's open won; |fd| now holds it
    return fd;
}

}  // namespace android
