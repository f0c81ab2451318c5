// The worker logs two lines per item, each a fixed text and the item's type. Besides its system
// calls they are most of what it does for an item, so they are made with a copy and the type's
// digits, not printf: the same line, with no more work than its bytes need.
#pragma once

#include <android/log.h>
#include <string.h>

#include <charconv>

namespace android {

// Logs "|prefix||type|" at info priority under |tag|, as ALOGI("%s%d", prefix, type) would.
inline void logLineWithType(const char* tag, const char* prefix, int type) {
    char text[128];
    size_t length = strnlen(prefix, sizeof(text) - 16);
    memcpy(text, prefix, length);
    char* end = std::to_chars(text + length, text + sizeof(text) - 1, type).ptr;
    *end = '\0';
    __android_log_write(ANDROID_LOG_INFO, tag, text);
}

}  // namespace android
