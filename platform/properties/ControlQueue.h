// The queue of control requests for init: every "ctl.start" / "ctl.stop" / "ctl.restart" write
// becomes one file in the queue directory, named so that names sort in order of arrival:
//   <monotonic ns, 20 digits>-<pid, 10 digits>-<per-process sequence, 20 digits>[-a]
// holding "<action>\n<service>"; "-a" marks a request whose writer waits for init's answer,
// which init publishes under the same name in the answer directory: "ok", or "refused" and a
// newline before the reason. The clock is shared by all processes and never goes back, and
// one writer's requests get increasing names, so each writer's requests are taken in its order.
#pragma once

#include <zuhost/PropertyStore.h>

#include <string>

namespace android {
namespace hostprops {

// Queues one request; false (with an error logged) when it could not be written. With |id|,
// the request asks for an answer and |id| gets its name.
bool queueControlRequest(const std::string& action, const std::string& service,
                         std::string* id = nullptr);

// Removes every pending request and every answer nobody took (a simulated reboot).
void dropControlRequests();

}  // namespace hostprops
}  // namespace android
