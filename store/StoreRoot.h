// The device root as the store reaches its two files from it: the root's descriptor, opened at
// the store's first use and kept for the service's life, so that the record update of every
// report looks up only the device path below it (one openat2(2) per file) instead of opening
// the root again for each file. The root is chosen by whoever starts the program
// (environment::deviceRoot(), "/" on a device) and does not change while it runs.
//
// Heap-free once made; safe on any thread (the first uses may race: one descriptor wins, the
// others are closed).
#pragma once

#include <atomic>

namespace android {

class StoreRoot {
public:
    StoreRoot() = default;
    ~StoreRoot();
    StoreRoot(const StoreRoot&) = delete;
    StoreRoot& operator=(const StoreRoot&) = delete;

    // The root's descriptor (O_PATH), or -1 with errno set when it cannot be opened; a later
    // call tries again.
    int descriptor();
    // Whether the root is the system's own "/"; known once descriptor() has succeeded.
    bool isSystemRoot() const { return mSystemRoot.load(std::memory_order_acquire); }

private:
    std::atomic<int> mFd{-1};
    std::atomic<bool> mSystemRoot{false};
};

}  // namespace android
