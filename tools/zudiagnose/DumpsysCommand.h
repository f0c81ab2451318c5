// zudiagnose dumpsys [ARGS...]: the service's state, as dumpsys zudiagnose prints it on a
// device: the dump transaction, with a pipe the service writes to and this tool copies out.
#pragma once

#include <string>
#include <vector>

namespace zudiagnose {

// Prints what the daemon's dump writes, then answers 0; 2 with a one-line error when no daemon
// serves the root or the call failed. --help as the first word prints the usage; every other
// word goes to the service, "-h" too, as dumpsys NAME -h does on a device.
int dumpsysCommand(const std::vector<std::string>& args);

// The usage line.
const char* dumpsysUsage();

}  // namespace zudiagnose
