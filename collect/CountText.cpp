#define LOG_TAG "ZuDiagnoseService"

#include "collect/CountText.h"

#include <ctype.h>

namespace android {

namespace {
// One past INT32_MAX: enough to saturate both ends, small enough never to overflow int64.
constexpr int64_t kSaturation = static_cast<int64_t>(INT32_MAX) + 1;
}  // namespace

int32_t parseCount(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t magnitude = 0;
    for (; isdigit(*p); ++p) {
        if (magnitude < kSaturation) magnitude = magnitude * 10 + (*p - '0');
    }
    return clampCount(negative ? -magnitude : magnitude);
}

int32_t clampCount(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace android
