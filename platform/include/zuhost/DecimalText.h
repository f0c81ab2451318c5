// Decimal numbers as every program takes them from its command line and environment: an optional
// sign (for signed types) and digits, nothing else. libbase's parsers do the arithmetic and the
// range; on their own they would also take leading spaces, "0x" and, for unsigned types, "+".
#pragma once

#include <android-base/parseint.h>
#include <string.h>

#include <limits>
#include <type_traits>

namespace android {

template <typename T>
bool parseDecimal(const char* text, T* out, T min = std::numeric_limits<T>::min(),
                  T max = std::numeric_limits<T>::max()) {
    const char* digits = text;
    if (std::is_signed<T>::value && (*text == '+' || *text == '-')) ++digits;
    if (*digits == '\0' || digits[strspn(digits, "0123456789")] != '\0') return false;
    if constexpr (std::is_signed<T>::value) {
        return base::ParseInt(text, out, min, max);
    } else {
        T value;
        if (!base::ParseUint(text, &value, max) || value < min) return false;
        *out = value;
        return true;
    }
}

}  // namespace android
