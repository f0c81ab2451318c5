// Property keys and values: the key rules, and a write and read through the host store and
// through the cutils interface on a temporary root. A stored value reads back as written, a
// key outside the rules is never stored, and no key leads a file out of the store.

#include <cutils/properties.h>
#include <stdint.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <string>

#include "ControlQueue.h"
#include "FuzzInput.h"
#include "FuzzRoot.h"
#include "PropertyKey.h"
#include "PropertyPaths.h"

namespace {

using android::hostprops::SetResult;

void forget(const std::string& root, const std::string& key) {
    unlink((root + android::hostprops::directoryOf(key) + "/" + key).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = zufuzz::fuzzRoot("property");
    zufuzz::FuzzInput input(data, size);
    uint8_t choices = input.byte();
    std::string key = input.text(300);
    std::string value = input.rest();

    namespace hp = android::hostprops;
    bool valid = hp::isValidKey(key);
    if (valid && (key.find('/') != std::string::npos || key.size() > hp::kKeyMax)) {
        zufuzz::finding("key \"" + key + "\" is taken");
    }
    hp::isPersistentKey(key);
    hp::isReadOnlyKey(key);
    std::string action = hp::controlAction(key);
    if (!action.empty() && !hp::isControlKey(key)) zufuzz::finding("a control key not ctl.");

    if (choices & 1) {
        // The cutils path, with C strings as a caller hands them over.
        std::string cKey = key.substr(0, key.find('\0'));
        std::string cValue = value.substr(0, value.find('\0'));
        int set = property_set(cKey.c_str(), cValue.c_str());
        char got[PROPERTY_VALUE_MAX];
        property_get(cKey.c_str(), got, "default");
        if (set == 0 && !hp::isValidKey(cKey)) zufuzz::finding("property_set took a bad key");
        if (set == 0 && !hp::isControlKey(cKey)) forget(root, cKey);
    } else {
        SetResult result = hp::setProperty(key, value);
        if (result == SetResult::Ok && !valid) zufuzz::finding("a bad key was stored");
        if (result == SetResult::Ok && !hp::isControlKey(key)) {
            auto back = hp::getProperty(key);
            if (!back || *back != value) zufuzz::finding("\"" + key + "\" does not read back");
            forget(root, key);
        }
        if (result == SetResult::Ok && value.size() > hp::kValueMax) {
            zufuzz::finding("a value of " + std::to_string(value.size()) + " bytes was stored");
        }
    }
    hp::dropControlRequests();
    return 0;
}
