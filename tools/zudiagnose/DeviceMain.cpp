// zudiagnose on a device (adb shell zudiagnose ...): the seven remote operations through the
// service manager and the IZuDiagnoseServer proxy, and the decoder of the diagnose file (dump,
// verify). The host's program (main.cpp) adds what only a host has: --root, the device root's
// properties (getprop, setprop), its logcat, dumpsys (a device has its own), export and report.

#include <stdio.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageCommands.h"
#include "RemoteOperations.h"
#include "cli/CommandLine.h"

namespace {

// The decoder's texts name the host's --root, which a device has not.
std::string withoutRoot(std::string text) {
    const std::string root = " [--root DIR]";
    for (size_t at; (at = text.find(root)) != std::string::npos;) text.erase(at, root.size());
    return text;
}

// Runs an image command with its texts written as a device has them.
int runImageCommand(int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&),
                    const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = run(args, out, err);
    std::cout << withoutRoot(out.str()) << std::flush;
    std::cerr << withoutRoot(err.str()) << std::flush;
    return status;
}

void printUsage(FILE* out) {
    fprintf(out,
            "usage: zudiagnose [-q] COMMAND [ARGS...]\n"
            "Remote operations of the running zudiagnosed (prints the status; exit 0 for 0,\n"
            "1 for -1, 2 when the call could not be made; after a 0, one hint on standard\n"
            "error, unless -q):\n"
            "%s"
            "TYPE and COUNT take any signed 32-bit decimal.\n"
            "Diagnose images (by default the diagnose file and the raw partition):\n"
            "%s"
            "The service's state: dumpsys zudiagnose [-h | --records | --image].\n"
            "-q or --quiet leaves out the hints; --version prints the version.\n"
            "zudiagnose help COMMAND, or zudiagnose COMMAND --help, says what COMMAND does.\n",
            zudiagnose::remoteOperationsUsage(),
            withoutRoot(zudiagnose::imageCommandsUsage()).c_str());
}

int runCommand(const std::string& command, const std::vector<std::string>& args, bool hints) {
    if (zudiagnose::isRemoteOperation(command)) {
        return zudiagnose::runRemoteOperation(command, args, hints);
    }
    if (command == "dump") return runImageCommand(zudiagnose::runDump, args);
    if (command == "verify") return runImageCommand(zudiagnose::runVerify, args);
    if (command == "help") {
        if (args.size() > 1) {
            return zucli::usageError({"zudiagnose", "help"}, "takes at most one COMMAND");
        }
        if (args.empty() || args[0] == "help") {
            printUsage(stdout);
            return 0;
        }
        if (args[0] != "dump" && args[0] != "verify" && !zudiagnose::isRemoteOperation(args[0])) {
            return zucli::usageError({"zudiagnose", "help"}, "unknown command \"" + args[0] + "\"");
        }
        return runCommand(args[0], {"--help"}, true);
    }
    return zucli::usageError({"zudiagnose"}, "unknown command \"" + command + "\"");
}

enum { kHelpOption, kQuietOption, kVersionOption };

}  // namespace

int main(int argc, char** argv) {
    const std::vector<zucli::Option> options = {zucli::helpOption(kHelpOption),
                                                {kQuietOption, "quiet", 'q', nullptr},
                                                zucli::versionOption(kVersionOption)};
    // The options end at the command: its own words, a TYPE of "-1" too, are left to it.
    zucli::ParsedLine line;
    std::string error;
    if (!zucli::parseCommandLine(zucli::argumentsOf(argc, argv), options,
                                 zucli::Operands::kEndOptions, &line, &error)) {
        return zucli::usageError({"zudiagnose"}, error);
    }
    bool hints = true;
    for (const zucli::ParsedOption& option : line.options) {
        if (option.id == kHelpOption) {
            printUsage(stdout);
            return 0;
        }
        if (option.id == kVersionOption) {
            fputs(zucli::versionText("zudiagnose").c_str(), stdout);
            return 0;
        }
        hints = false;
    }
    if (line.operands.empty()) return zucli::usageError({"zudiagnose"}, "no command given");
    std::vector<std::string> args(line.operands.begin() + 1, line.operands.end());
    return runCommand(line.operands[0], args, hints);
}
