// How zudiagnose reaches the running service, the one thing its remote operations do
// differently on a host and on a device. HostServiceConnection.cpp: the daemon's socket under
// the device root, every call bounded by the socket stand-in's time limit. DeviceServiceConnection
// .cpp: libbinder's service manager (defaultServiceManager()->checkService), whose calls answer
// at once or fail with the driver.
#pragma once

#include <binder/IBinder.h>

#include <chrono>
#include <string>

namespace zudiagnose {

// The service's binder, or null after a "zudiagnose: ..." line on standard error saying why
// |operation| cannot be called. |callLimit| bounds each call where the transport can.
android::sp<android::IBinder> connectToService(const char* operation,
                                               std::chrono::milliseconds callLimit);

// "10 s", or "250 ms" for a limit of no whole seconds.
inline std::string callLimitText(std::chrono::milliseconds limit) {
    long long ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// How the usage lines begin: "zudiagnose [--root DIR]" on a host, "zudiagnose" on a device.
const char* programSynopsis();

// The prefix of the device paths the hints name: the device root on a host, "" on a device.
std::string hintRoot();

}  // namespace zudiagnose
