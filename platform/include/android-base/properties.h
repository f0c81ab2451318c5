// Debian's libbase header declares WaitForProperty for bionic only; the host property store
// (libzuplatform) implements it with the same signature.
#pragma once

#include_next <android-base/properties.h>

#if !defined(__BIONIC__)
#include <chrono>
#include <limits>
#include <string>

namespace android {
namespace base {

// Blocks until the property |key| holds exactly |expected_value| or |relative_timeout| has
// passed. Returns true when the value was seen in time. Waits with inotify, never polls.
bool WaitForProperty(const std::string& key, const std::string& expected_value,
                     std::chrono::milliseconds relative_timeout = std::chrono::milliseconds::max());

}  // namespace base
}  // namespace android
#endif
