// Host-only parts of the property store that the device's init owns: listing, the simulated
// reboot and the queue of control requests ("ctl.start", "ctl.stop") for the device simulator.
//
// The store lives under the device root: persistent properties ("persist.*") in
// R/data/property/persist, the others in R/dev/__properties__, one file per property, each
// written atomically. Control requests are files in R/dev/__properties__/.ctl, one per write.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace android {
namespace hostprops {

// All functions may be called from any thread of any process; the store is shared by every
// process that uses the same device root, which is read afresh at every call.

// Why a write was refused, as Android's property service refuses it; Ok when stored (or, for
// "ctl.start" and "ctl.stop", queued).
enum class SetResult { Ok, BadKey, BadValue, ValueTooLong, ReadOnly, IoError };
const char* toString(SetResult result);

// Stores |value| (at most 91 bytes, no NUL) under |key|. "ro." keys are written once per boot;
// "ctl.start" and "ctl.stop" queue a control request and store nothing; other "ctl." keys are
// refused.
SetResult setProperty(const std::string& key, const std::string& value);
// The stored value; nullopt when unset, unreadable or |key| is not a valid key.
std::optional<std::string> getProperty(const std::string& key);
// Every stored property, sorted by key.
std::vector<std::pair<std::string, std::string>> listProperties();
// A dot-separated name of letters, digits and "_-:@", no component empty, at most 255 bytes.
bool isValidKey(const std::string& key);

// A simulated reboot: every property that is not persistent is gone, and so is every control
// request not yet taken.
void clearVolatileProperties();

struct ControlRequest {
    std::string action;  // "start" or "stop"
    std::string service;
};
// Takes the oldest pending control request, waiting up to |timeout| for one to arrive
// (milliseconds::max() waits for ever); nullopt when none came in time or the queue cannot be
// watched. Each request is taken by exactly one caller.
std::optional<ControlRequest> takeControlRequest(std::chrono::milliseconds timeout);

}  // namespace hostprops
}  // namespace android
