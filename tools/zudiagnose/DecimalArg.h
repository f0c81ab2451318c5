// Strict decimal arguments of the zudiagnose command line.
#pragma once

#include <stdint.h>

namespace zudiagnose {

// True when |text| is a signed 32-bit decimal: an optional '+' or '-', then one or more
// digits, nothing else (no spaces, no hex, no suffix), within INT32_MIN..INT32_MAX.
bool parseInt32(const char* text, int32_t* value);

}  // namespace zudiagnose
