// How a captured log line reads in a failed expectation: its priority, tag and message.
#pragma once

#include <ostream>

#include "support/LogCapture.h"

namespace android {

// Found by GoogleTest through the argument's namespace.
inline void PrintTo(const CapturedLine& line, std::ostream* os) {
    *os << line.priority << " " << line.tag << ": \"" << line.message << "\"";
}

}  // namespace android
