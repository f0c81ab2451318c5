// Small file helpers of the device simulator.
#pragma once

#include <sys/types.h>

#include <string>

namespace android {

// mkdir -p: makes |path| and its missing parents with mode 0755; an existing directory (or a
// link to one) is left as it is. False with |error| naming the component that failed.
bool makeDirectories(const std::string& path, std::string* error);

// Replaces |path| with |contents| through a temporary file and a rename, with mode |mode|.
bool writeFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                         std::string* error);

bool readWholeFile(const std::string& path, std::string* contents);

}  // namespace android
