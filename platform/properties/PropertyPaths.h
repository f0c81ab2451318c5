// Where the store lives under the device root R. The root is read afresh at every call.
#pragma once

#include <string>

namespace android {
namespace hostprops {

constexpr const char* kPersistentDir = "/data/property/persist";
constexpr const char* kVolatileDir = "/dev/__properties__";
// Control requests wait here, one file each; a simulated reboot drops the pending ones.
constexpr const char* kControlQueueDir = "/dev/__properties__/.ctl";
// init's answers to the requests whose writer waits for one, one file per request.
constexpr const char* kControlAnswerDir = "/dev/__properties__/.ctl-answers";

// The device directory that holds |key|'s file.
const char* directoryOf(const std::string& key);

// Creates the device directory |deviceDir| and its parents below R (mode 0755) and returns its
// host path, or "" (with an error logged) when R does not exist or a directory cannot be made.
// The root itself is never created: a mistyped root must not silently become a new device.
std::string ensureDeviceDir(const char* deviceDir);

}  // namespace hostprops
}  // namespace android
