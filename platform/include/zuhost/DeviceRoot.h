// The device root: on the host every absolute device path lives under one directory R, which
// stands for the device's "/". On a device R is empty and paths are used as they are.
#pragma once

#include <string>

namespace android {

// R: the environment variable ZUDIAGNOSE_ROOT when set and not empty, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device, always made absolute (absoluteRoot),
// so every device path joined into a shell command line begins with "/" and no root such as
// "a=b" can read as something else. Read afresh at every call, so a program's --root (which
// sets ZUDIAGNOSE_ROOT) and each test's own root take effect at once.
std::string deviceRoot();

// |root| made absolute: unchanged when it begins with "/" (or is empty); else the real path of
// the existing directory, or, when it does not exist yet, the working directory joined with it.
std::string absoluteRoot(const std::string& root);

// R joined with the absolute device path |path| ("/data" -> "R/data").
std::string devicePath(const char* path);

}  // namespace android
