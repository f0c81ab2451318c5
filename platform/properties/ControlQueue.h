// The queue of control requests for init: every "ctl.start" / "ctl.stop" write becomes one file
// in the queue directory, named so that names sort in order of arrival:
//   <monotonic ns, 20 digits>-<pid, 10 digits>-<per-process sequence, 20 digits>
// holding "<action>\n<service>". The clock is shared by all processes and never goes back, and
// one writer's requests get increasing names, so each writer's requests are taken in its order.
#pragma once

#include <zuhost/PropertyStore.h>

#include <string>

namespace android {
namespace hostprops {

// Queues one request; false (with an error logged) when it could not be written.
bool queueControlRequest(const std::string& action, const std::string& service);

// Removes every pending request (a simulated reboot).
void dropControlRequests();

}  // namespace hostprops
}  // namespace android
