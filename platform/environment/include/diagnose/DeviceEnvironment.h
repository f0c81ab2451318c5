// What the service code needs to know of the system it runs on and that differs between a
// device and a host: where a device path lives, which ids the system user has, and a debugging
// knob of the host. The service
// code includes this header and no other of ours for it; the build links one of two
// implementations: DeviceEnvironment.cpp on a device (paths as they stand, AID_SYSTEM) or
// HostEnvironment.cpp on a host (paths under the device root, the user that plays the system
// user). Nothing here knows which build it is in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace android {
namespace environment {

// Where the absolute device path |path| ("/data/zudiagnose") is opened. Read afresh at every
// call; safe on any thread and in a forked child, as far as a std::string is.
std::string devicePath(const char* path);
// The device root that devicePath joins to a device path ("/" on a device), for opening a
// device path below it without links (<diagnose/OpenBeneath.h>). Safe as devicePath is.
std::string deviceRoot();

// The user and group that own the service's files (AID_SYSTEM on a device). Safe on any thread.
uid_t systemUid();
gid_t systemGid();

// A time limit in place of each of the capture children's limits, for running a host daemon
// end to end with short limits: on a host the environment variable ZUDIAGNOSE_CAPTURE_LIMIT_MS
// when it holds a positive number of milliseconds; 0 (none) otherwise and always on a device.
std::chrono::milliseconds captureLimitOverride();

}  // namespace environment
}  // namespace android
