#include "DecimalArg.h"

#include <android-base/parseint.h>
#include <string.h>

namespace zudiagnose {

bool parseInt32(const char* text, int32_t* value) {
    // libbase's parser alone would also take leading spaces and "0x".
    const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
    if (*digits == '\0' || digits[strspn(digits, "0123456789")] != '\0') return false;
    return android::base::ParseInt(text, value);
}

}  // namespace zudiagnose
