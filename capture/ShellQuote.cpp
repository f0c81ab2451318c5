// Turns a string into one shell word, quoting only when some character needs it.
#define LOG_TAG "ZuDiagnoseService"

#include "capture/ShellQuote.h"

#include <string.h>

namespace android {

namespace {
bool isPlain(char c) {
    // strchr also matches the terminating NUL, hence the separate test for it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr("_/.,:@%+=-", c) != nullptr);
}
}  // namespace

std::string shellQuote(const std::string& word) {
    // An empty word becomes '' because unquoted it would vanish from the line.
    bool plain = !word.empty();
    for (char c : word) plain = plain && isPlain(c);
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace android
