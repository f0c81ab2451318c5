#include "ImageText.h"

#include <string.h>

namespace zudiagnose {

namespace {

// Length of the well-formed UTF-8 sequence at |s| (of |left| bytes), 0 when there is none.
size_t utf8Sequence(const unsigned char* s, size_t left) {
    unsigned char c = s[0];
    size_t length;
    uint32_t low;  // smallest code point of that length: longer forms are overlong
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        low = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    if (left < length) return 0;
    uint32_t point = c & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        point = (point << 6) | (s[i] & 0x3F);
    }
    if (point < low || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

// The one escape of every form: each byte outside well-formed UTF-8 as "\xNN"; with
// |backslashes| a backslash as "\\"; with |controls| also the ASCII control characters.
// Runs of printable ASCII, most of any text, are copied whole.
void appendEscaped(std::string* out, std::string_view bytes, bool backslashes, bool controls) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    for (size_t i = 0; i < size;) {
        size_t plain = i;
        while (plain < size && s[plain] >= 0x20 && s[plain] < 0x7F && s[plain] != '\\') ++plain;
        out->append(bytes.data() + i, plain - i);
        if ((i = plain) == size) break;
        size_t length = utf8Sequence(s + i, size - i);
        bool control = length == 1 && (s[i] < 0x20 || s[i] == 0x7F);
        bool backslash = backslashes && s[i] == '\\';
        if (length > 0 && !backslash && !(controls && control)) {
            out->append(bytes.data() + i, length);
            i += length;
        } else if (backslash) {
            out->append("\\\\");
            ++i;
        } else {
            static const char kHex[] = "0123456789abcdef";
            const char hex[4] = {'\\', 'x', kHex[s[i] >> 4], kHex[s[i] & 0xF]};
            out->append(hex, 4);
            ++i;
        }
    }
}

std::string escapeBytes(const std::string& bytes, bool backslashes, bool controls) {
    std::string out;
    appendEscaped(&out, bytes, backslashes, controls);
    return out;
}

}  // namespace

std::string fieldBytes(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

std::string toJsonText(const std::string& bytes) { return escapeBytes(bytes, true, false); }

void appendJsonText(std::string* out, std::string_view bytes) {
    appendEscaped(out, bytes, true, false);
}

std::string toDisplayText(const std::string& bytes) { return escapeBytes(bytes, true, true); }

std::string toValidUtf8(const std::string& text) { return escapeBytes(text, false, false); }

std::string quotedText(const std::string& bytes) { return "\"" + toDisplayText(bytes) + "\""; }

std::string recordName(int32_t type) {
    const char* name = issueTypeName(type);
    return "record " + std::to_string(type) +
           (name != nullptr ? std::string(" (") + name + ")" : "");
}

bool allZero(const void* bytes, size_t size) {
    // Zero when the first byte is and every byte equals the one after it: memcmp's speed.
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    return size == 0 || (p[0] == 0 && memcmp(p, p + 1, size - 1) == 0);
}

}  // namespace zudiagnose
