// zudiagnose dump and zudiagnose verify: reading diagnose images from the device root or from
// files pulled off a device.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zudiagnose {

// dump [--json] [--history] [--type T] [IMAGE]: decodes IMAGE (default: the device root's
// diagnose file). 0 when printed; 2 with a one-line error for bad arguments, an image that
// cannot be read or one of the wrong length. |args| are the words after "dump"; the caller
// has applied --root to the environment.
int dumpCommand(const std::vector<std::string>& args);

// verify [IMAGE] [MIRROR]: compares IMAGE (default: the diagnose file) with the first 232928
// bytes of MIRROR (default: the raw partition) and checks the format's invariants on IMAGE.
// Prints every difference; 0 when there is none, 1 when there is any, 2 for bad arguments or
// files that cannot be read or an image of the wrong length. verify --repair first writes what
// differs from the root's diagnose file into its raw partition (MirrorRepair.h), then verifies;
// 2 when the repair was refused or failed.
int verifyCommand(const std::vector<std::string>& args);

// The same, writing to the given streams (for tests).
int runDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runVerify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage lines of both commands.
const char* imageCommandsUsage();

}  // namespace zudiagnose
