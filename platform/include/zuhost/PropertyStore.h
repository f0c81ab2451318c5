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

// Why a write was refused, as Android's property service refuses it; Ok when stored.
enum class SetResult { Ok, BadKey, ValueTooLong, ReadOnly, IoError };

SetResult setProperty(const std::string& key, const std::string& value);
std::optional<std::string> getProperty(const std::string& key);
// Every stored property, sorted by key.
std::vector<std::pair<std::string, std::string>> listProperties();
bool isValidKey(const std::string& key);

// A simulated reboot: every property that is not persistent is gone.
void clearVolatileProperties();

struct ControlRequest {
    std::string action;  // "start" or "stop"
    std::string service;
};
// Takes the oldest pending control request, waiting up to |timeout| for one to arrive.
std::optional<ControlRequest> takeControlRequest(std::chrono::milliseconds timeout);

}  // namespace hostprops
}  // namespace android
