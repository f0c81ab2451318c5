// Copies a directory tree under the device root, as the vendor copy services do.
#pragma once

#include <string>

namespace zudevice {

// Copies everything below the host directory |from| into |to| (created when missing),
// overwriting files of the same name and copying symbolic links as links, never following them.
// False with |error| set when |from| is not a directory or anything could not be copied.
bool copyTree(const std::string& from, const std::string& to, std::string* error);

}  // namespace zudevice
