#include "DecimalArg.h"

namespace zudiagnose {

bool parseInt32(const char* text, int32_t* value) {
    const char* c = text;
    bool negative = false;
    if (*c == '+' || *c == '-') negative = (*c++ == '-');
    if (*c == '\0') return false;
    // Accumulate in 64 bits and stop as soon as the value leaves the 32-bit range, so any
    // number of digits is safe.
    int64_t magnitude = 0;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        magnitude = magnitude * 10 + (*c - '0');
        if (magnitude > limit) return false;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace zudiagnose
