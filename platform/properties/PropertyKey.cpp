#include "PropertyKey.h"

#include <zuhost/PropertyStore.h>

namespace android {
namespace hostprops {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '@';
}

}  // namespace

bool isValidKey(const std::string& key) {
    if (key.empty() || key.size() > kKeyMax) return false;
    // Dot-separated components, none empty: this also keeps "." and ".." (and every name of
    // the store's own dot-files) out, and '/' is no key character at all.
    bool componentEmpty = true;
    for (char c : key) {
        if (c == '.') {
            if (componentEmpty) return false;
            componentEmpty = true;
        } else if (isKeyChar(c)) {
            componentEmpty = false;
        } else {
            return false;
        }
    }
    return !componentEmpty;
}

std::string controlAction(const std::string& key) {
    if (key == "ctl.start") return "start";
    if (key == "ctl.stop") return "stop";
    if (key == "ctl.restart") return "restart";
    return "";
}

bool isControlKey(const std::string& key) { return startsWith(key, "ctl."); }
bool isPersistentKey(const std::string& key) { return startsWith(key, "persist."); }
bool isReadOnlyKey(const std::string& key) { return startsWith(key, "ro."); }

}  // namespace hostprops
}  // namespace android
