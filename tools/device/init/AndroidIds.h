// The user and group names of Android's init scripts ("system", "log", "oem_2901", ...) and
// the ids they stand for on a device.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace zudevice {

// The device id of |name|: a name of the platform's fixed ids, an "oem_N" id (N in 2900-2999
// or 5000-5999) or a plain number; nullopt for anything else.
std::optional<uid_t> androidId(const std::string& name);

}  // namespace zudevice
