// What a property key may look like and which part of the store a key belongs to.
#pragma once

#include <stddef.h>

#include <string>

namespace android {
namespace hostprops {

// A key is also the name of its file, so it must stay well below the file system's NAME_MAX.
constexpr size_t kKeyMax = 255;
// PROP_VALUE_MAX less the terminating NUL.
constexpr size_t kValueMax = 91;

// The action of a control request ("start" for "ctl.start"), or empty when |key| is not one
// of the control keys that init serves.
std::string controlAction(const std::string& key);
bool isControlKey(const std::string& key);
// "persist.*" keys live in the directory that survives a simulated reboot.
bool isPersistentKey(const std::string& key);
// "ro.*" keys may be written once per boot.
bool isReadOnlyKey(const std::string& key);

}  // namespace hostprops
}  // namespace android
