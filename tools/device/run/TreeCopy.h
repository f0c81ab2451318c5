// Copies a directory tree under the device root, as the vendor copy services do.
#pragma once

#include <string>

namespace zudevice {

// Copies everything below the host directory |from| into |to| (created when missing), both
// below the device root, replacing files of the same name and copying symbolic links as links.
// No link is followed anywhere: not at a folder of either path below the root, not inside the
// source, and not at the destination, where a link at a file is replaced and one at a folder
// refused. False with |error| set when |from| is not a directory or anything could not be copied.
bool copyTree(const std::string& from, const std::string& to, std::string* error);

}  // namespace zudevice
