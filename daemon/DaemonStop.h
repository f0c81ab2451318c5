// The end of a stop, the same in both daemons (main.cpp on a host, DeviceMain.cpp on a device):
// the service is not built to stop, so the worker is asked to exit and woken; it stores what is
// queued in its last drain pass and aborts, which the daemon expects by then, so the process
// ends with status 0.
#pragma once

#include <ZuDiagnoseService.h>

#include <chrono>

namespace zudiagnosed {

// From the stop signal to the forced end; the promise is 2 seconds.
constexpr auto kStopLimit = std::chrono::milliseconds(1800);

// Call on the main thread once the stop signal came at |signalledAt| and no new call can reach
// the service. Reaps children meanwhile; when the worker has not ended kStopLimit after
// |signalledAt|, logs so and ends the process with status 1. Never returns.
[[noreturn]] void endWithTheWorker(android::ZuDiagnoseService& service,
                                   std::chrono::steady_clock::time_point signalledAt);

}  // namespace zudiagnosed
