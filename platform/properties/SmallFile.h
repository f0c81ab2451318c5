// Reading the store's small files (property values, control requests).
#pragma once

#include <stddef.h>

#include <optional>
#include <string>

namespace android {
namespace hostprops {

// Reads at most |limit| bytes of the regular file |path|. nullopt when it does not exist or
// cannot be read (an error is logged for anything but a missing file). Never blocks on a FIFO.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit);

}  // namespace hostprops
}  // namespace android
