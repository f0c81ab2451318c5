// Formatting into the capture's fixed text buffers: a longer text is cut to the buffer's size
// less one and always NUL-terminated, as on the device.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

namespace android {

__attribute__((format(printf, 3, 4))) inline void formatBounded(char* out, size_t size,
                                                                const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(out, size, format, args);
    va_end(args);
}

}  // namespace android
