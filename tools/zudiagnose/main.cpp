// zudiagnose: the command line of the diagnosis service (command lines in the usage below).

#include <stdio.h>
#include <stdlib.h>
#include <zuhost/StandardDescriptors.h>

#include <string>
#include <vector>

#include "ImageCommands.h"
#include "PropertyCommands.h"
#include "RemoteOperations.h"
#include "logcat/Logcat.h"

namespace {

void printUsage(FILE* out) {
    fprintf(out,
            "usage: zudiagnose [--root DIR] COMMAND [ARGS...]\n"
            "Remote operations of the running zudiagnosed (prints the status; exit 0 for 0,\n"
            "1 for -1, 2 when the call could not be made):\n"
            "%s"
            "TYPE and COUNT take any signed 32-bit decimal.\n"
            "Properties of the device root:\n"
            "  zudiagnose [--root DIR] getprop [KEY]\n"
            "  zudiagnose [--root DIR] setprop KEY VALUE\n"
            "Diagnose images (by default the device root's diagnose file and raw partition):\n"
            "%s"
            "The device root's log store, as logcat prints it:\n"
            "  zudiagnose [--root DIR] logcat [-d] [-b BUFFER] [-v threadtime] [FILTERSPEC...]\n"
            "--root DIR selects the device root (default: $ZUDIAGNOSE_ROOT, else\n"
            "${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device).\n",
            zudiagnose::remoteOperationsUsage(), zudiagnose::imageCommandsUsage());
}

int usageError(const std::string& message) {
    fprintf(stderr, "zudiagnose: %s (see zudiagnose --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!android::openClosedStandardDescriptors()) return 1;
    int next = 1;
    while (next < argc) {
        std::string arg = argv[next];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
        if (arg != "--root") break;
        if (next + 1 >= argc || argv[next + 1][0] == '\0') {
            return usageError("--root needs a directory");
        }
        // Before anything else reads the device root.
        setenv("ZUDIAGNOSE_ROOT", argv[next + 1], 1);
        next += 2;
    }
    if (next >= argc) return usageError("no command given");

    std::string command = argv[next];
    std::vector<std::string> args(argv + next + 1, argv + argc);
    if (zudiagnose::isRemoteOperation(command)) {
        return zudiagnose::runRemoteOperation(command, args);
    }
    if (command == "getprop") return zudiagnose::getpropCommand(args);
    if (command == "setprop") return zudiagnose::setpropCommand(args);
    if (command == "dump") return zudiagnose::dumpCommand(args);
    if (command == "verify") return zudiagnose::verifyCommand(args);
    if (command == "logcat") return android::logcatMain(argc - next, argv + next);
    return usageError("unknown command \"" + command + "\"");
}
