// Provisioning of a device root R (the device's "/" on the host), as a freshly flashed device.
#pragma once

#include <string>

#include "init/DeviceScripts.h"

namespace android {

// Makes R = deviceRoot() (and its parents) and its directory skeleton, the raw partition
// R/dev/block/bootdevice/by-name/reserve2 as a 1 MiB file of zeros, feature 71 on, the host
// logcat at R/system/bin/logcat (a small script that runs hostLogcatProgram() where it lies, so
// its libraries are found from any install prefix and from the build tree), the three init
// scripts in R's init folders and, at the path zudiagnosed.rc gives the daemon
// (R/system_ext/bin/zudiagnosed), a link to the build's daemon. Never erases what exists: an
// existing partition (file, block device or link) and an existing feature setting are left
// alone; only the logcat script is rewritten when it differs. Last, R/system/bin/logcat must
// answer --help with status 0. Idempotent. False with |error| naming what failed; |warning|
// (may be null) receives notes on what was left alone that the service cannot use.
bool provisionDevice(std::string* error, std::string* warning = nullptr);

// The host logcat program that provisioning installs: $ZUDIAGNOSE_LOGCAT when set, else
// zudiagnose-logcat beside the running program (an installed layout), else the build's.
std::string hostLogcatProgram();

// Copies the build's |script| into R's init folders (refreshed when it differs): the daemon's
// to the /etc/init folder of the partition its program lives on, its vendor part and the
// vendor services' to R/vendor/etc/init. False with |error| naming what failed.
bool installDeviceScript(zudevice::DeviceScript script, std::string* error);

// The daemon that provisioning links: $ZUDIAGNOSE_DAEMON when set, else zudiagnosed beside the
// running program (an installed layout), else the build's.
std::string daemonProgram();

// Size of the raw partition file that provisioning creates.
constexpr long kRawPartitionBytes = 1024 * 1024;

}  // namespace android
