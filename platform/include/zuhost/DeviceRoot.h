// The device root: on the host every absolute device path lives under one directory R, which
// stands for the device's "/". On a device R is empty and paths are used as they are.
#pragma once

#include <string>

namespace android {

// R: the environment variable ZUDIAGNOSE_ROOT when set and not empty, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device. Read afresh at every call, so a
// program's --root (which sets ZUDIAGNOSE_ROOT) and each test's own root take effect at once.
std::string deviceRoot();

// R joined with the absolute device path |path| ("/data" -> "R/data").
std::string devicePath(const char* path);

}  // namespace android
