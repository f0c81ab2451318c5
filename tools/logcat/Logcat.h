// The host logcat: prints the host log store of a device root like Android's logcat.
//
// Used as the program zudiagnose-logcat (which the device simulator copies to
// R/system/bin/logcat) and by "zudiagnose logcat ARGS...". Runs on the calling thread; with
// -d it ends after printing what is there, otherwise it follows the store until killed.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace android {

// |argv[0]| is the program name. Exit status: 0 printed, 1 a buffer could not be read or the
// output could not be written, 2 bad arguments (with a one-line error on standard error).
int logcatMain(int argc, char** argv);

// The same with the arguments after the program name and the output descriptors given; |name|
// speaks in a usage error ("zudiagnose logcat" when run as that command).
int logcatRun(const std::vector<std::string>& args, int outFd, int errFd,
              const zucli::CommandName& name = zucli::CommandName("logcat"));

}  // namespace android
