// The simulated reboot of the device root R = deviceRoot().
#pragma once

#include <string>

#include "BootProfile.h"

namespace android {

// Clears every volatile property (and pending control request), removes the counter nodes of the
// last boot, then writes |profile|'s nodes and properties. Persistent properties and all other
// files stay. False with |error| naming what failed; R must exist (see provisionDevice).
bool bootDevice(const BootProfile& profile, std::string* error);

// The same with the entries and profile files of the "boot" command line.
bool bootDevice(const std::vector<std::string>& profileWords, std::string* error);

}  // namespace android
