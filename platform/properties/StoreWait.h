// Waiting on a directory of the property store until something is found there: an inotify watch
// wakes the waiter when a file changes, and a waiter that cannot watch re-reads.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "Deadline.h"

namespace android {
namespace hostprops {

// How often a waiter without a watch looks again.
constexpr std::chrono::milliseconds kRereadInterval(20);

// Calls |found| until it answers true (true) or |deadline| passes (false, after a last look).
// |found| is called again whenever the file |name| (any published file when empty) of the device
// directory |deviceDir| changes; the directory is made again when it goes away. When no watch
// can be set up (the user's inotify instances used up, the directory removed again between making
// it and watching it), it is called every kRereadInterval instead, so no change is missed. False
// at once when the device root does not exist.
bool waitInStoreDir(const char* deviceDir, const std::string& name, const Deadline& deadline,
                    const std::function<bool(const std::string& dir)>& found);

}  // namespace hostprops
}  // namespace android
