// Where init scripts live: the build's three (zudiagnosed.rc at the top of the tree, for the
// daemon, zudiagnosed-vendor.rc beside it, the daemon's vendor part, and
// tools/device/zudiagnose-device.rc, for the simulated vendor services) and the init folders of
// the device root R, which init reads as a device's init reads its partitions'.
#pragma once

#include <string>
#include <vector>

#include "init/InitScript.h"

namespace zudevice {

enum class DeviceScript { kDaemon, kDaemonVendor, kVendorServices };

// The file name of |script| ("zudiagnosed.rc").
const char* scriptName(DeviceScript script);
// The build's copy of |script|: PREFIX/share/zudiagnose/NAME beside an installed program when
// it is there, else the one in the source tree.
std::string buildScriptPath(DeviceScript script);

// The name of the daemon's service in its script.
constexpr const char* kDaemonService = "zudiagnosed";

// Reads every "*.rc" of R's init folders (/system/etc/init, /system_ext/etc/init,
// /product/etc/init, /odm/etc/init, /vendor/etc/init; each folder's files in name order) into
// |config|; each fault, a file that cannot be read included, is added to |errors|.
void loadDeviceScripts(InitConfig* config, std::vector<std::string>* errors);

// Reads the script at the host path |path| into |config|; false, with the faults in |errors|,
// when it could not be read or had a fault.
bool loadScript(const std::string& path, InitConfig* config, std::vector<std::string>* errors);

}  // namespace zudevice
