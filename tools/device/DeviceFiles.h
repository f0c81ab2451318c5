// Small file helpers of the device simulator.
#pragma once

#include <sys/types.h>

#include <string>

namespace android {

// mkdir -p: makes |path| and its missing parents with mode 0755; an existing directory (or a
// link to one) is left as it is. False with |error| naming the component that failed.
bool makeDirectories(const std::string& path, std::string* error);

// Reads the regular file |path| (a link to one is followed) into |contents|, at most |limit|
// bytes: it is opened without blocking and checked before it is read, so a FIFO or a device
// such as /dev/zero is refused at once. False with |reason| saying why ("not a regular file",
// "longer than N bytes", or the system's error text).
bool readWholeFile(const std::string& path, size_t limit, std::string* contents,
                   std::string* reason);

}  // namespace android
