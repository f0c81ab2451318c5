// Text fields of the diagnose image: a field of width w holds at most w - 1 characters and a
// NUL; a reader stops at the first NUL or at the width, whichever comes first.
#pragma once

#include <stddef.h>
#include <string.h>

namespace android {

// Writes the text of |src| (read no further than |width| - 1 bytes) into the field |dst| of
// |width| bytes, cut to |width| - 1 characters and NUL-terminated. The bytes after the NUL are
// left as they were, as the record update does for slot 0.
inline void putText(char* dst, size_t width, const char* src) {
    size_t length = strnlen(src, width - 1);
    memmove(dst, src, length);
    dst[length] = '\0';
}

// A NUL-terminated copy of a field of |Width| bytes that may lack its NUL, for printing with
// "%s" without ever reading past the field. Uses no heap, so a forked child may use it.
template <size_t Width>
class FieldText {
public:
    explicit FieldText(const char* field) {
        size_t length = strnlen(field, Width);
        memcpy(mText, field, length);
        mText[length] = '\0';
    }
    const char* c_str() const { return mText; }

private:
    char mText[Width + 1];
};

}  // namespace android
