// Host-only parts of the property store that the device's init owns: listing, the simulated
// reboot and the queue of control requests ("ctl.start", "ctl.stop", "ctl.restart") for the
// device simulator, with init's answer for a writer that waits for one (as Android's setprop
// learns that init refused a control message).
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
// "ctl.start", "ctl.stop" and "ctl.restart", queued).
enum class SetResult { Ok, BadKey, BadValue, ValueTooLong, ReadOnly, IoError };
const char* toString(SetResult result);

// Stores |value| (at most 91 bytes, no NUL) under |key|. "ro." keys are written once per boot;
// "ctl.start", "ctl.stop" and "ctl.restart" queue a control request and store nothing; other
// "ctl." keys are refused.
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
    std::string action;  // "start", "stop" or "restart"
    std::string service;
    std::string id;            // the request's name in the queue
    bool wantsAnswer = false;  // its writer waits for answerControlRequest
};

// The lock file that the device simulator's init holds while it serves control requests
// (an open file description lock, which the kernel drops however the holder ends).
std::string initLockPath();
// True while some process holds that lock: control requests are being served.
bool initIsServing();

// Queues the control request of |key| ("ctl.start", ...) for |value| as setProperty does, and
// marks it as one whose writer waits for init's answer; |id| names it for awaitControlAnswer.
SetResult requestControl(const std::string& key, const std::string& value, std::string* id);
// init's answer to |request|: |refusal| empty when it was done, else why not. Only a request
// whose writer waits gets one (no answer piles up for writers that never read them).
void answerControlRequest(const ControlRequest& request, const std::string& refusal);
// Waits up to |timeout| for init's answer to the request |id| and takes it: "" when done, the
// refusal otherwise; nullopt when none came in time.
std::optional<std::string> awaitControlAnswer(const std::string& id,
                                              std::chrono::milliseconds timeout);
// Takes the oldest pending control request, waiting up to |timeout| for one to arrive
// (milliseconds::max() waits for ever); nullopt when none came in time or the queue cannot be
// watched. Each request is taken by exactly one caller.
std::optional<ControlRequest> takeControlRequest(std::chrono::milliseconds timeout);

}  // namespace hostprops
}  // namespace android
