// Counts taken from the text of boot-chain properties and sysfs nodes.
#pragma once

#include <stdint.h>

namespace android {

// Reads a decimal count the way atoi does (leading white space, an optional sign, digits up to
// the first other character, 0 without digits), but a value beyond the int32 range saturates at
// INT32_MIN or INT32_MAX instead of being undefined.
int32_t parseCount(const char* text);

// |value| clamped to the int32 range.
int32_t clampCount(int64_t value);

}  // namespace android
