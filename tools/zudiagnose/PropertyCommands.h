// getprop and setprop of zudiagnose, on the host property store of the device root.
#pragma once

#include <string>
#include <vector>

namespace zudiagnose {

// getprop [KEY [DEFAULT]]: with KEY its value (DEFAULT, or an empty line, when it is unset or
// empty, as on a device); without, every property as "[key]: [value]", sorted. 0, or 2 for a bad
// key or argument count. --help or -h as the first word prints its usage.
int getpropCommand(const std::vector<std::string>& args);

// setprop KEY VALUE: 0 when stored; 1 with the reason when the store refuses it (bad key,
// value refused, "ro." property already set, I/O error); 2 for a wrong count. --help or -h as
// the first word prints its usage.
int setpropCommand(const std::vector<std::string>& args);

// The usage lines of both commands.
const char* propertyCommandsUsage();

}  // namespace zudiagnose
