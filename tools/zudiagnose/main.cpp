// zudiagnose: the command line of the diagnosis service (command lines in the usage below).

#include <stdio.h>
#include <unistd.h>
#include <zuhost/StandardDescriptors.h>

#include <string>
#include <vector>

#include "DumpsysCommand.h"
#include "ExportCommand.h"
#include "ImageCommands.h"
#include "PropertyCommands.h"
#include "RemoteOperations.h"
#include "ReportCommand.h"
#include "cli/CommandLine.h"
#include "logcat/Logcat.h"

namespace {

void printUsage(FILE* out) {
    // The six %s take the six usage texts below by position, so a new section needs its
    // placeholder and its argument at the same place in both orders. Export and report share one
    // heading, hence the two adjacent placeholders.
    fprintf(out,
            "usage: zudiagnose [--root DIR] [-q] COMMAND [ARGS...]\n"
            "Remote operations of the running zudiagnosed (prints the status; exit 0 for 0,\n"
            "1 for -1, 2 when the call could not be made; after a 0, one hint on standard\n"
            "error says where the result lands or why nothing will happen, unless -q):\n"
            "%s"
            "TYPE and COUNT take any signed 32-bit decimal.\n"
            "Properties of the device root:\n"
            "%s"
            "Diagnose images (by default the device root's diagnose file and raw partition):\n"
            "%s"
            "The running service's state:\n"
            "%s"
            "Many images into one database, and a page of charts (no device root):\n"
            "%s"
            "%s"
            "The device root's log store, as logcat prints it:\n"
            "  zudiagnose [--root DIR] logcat [OPTION...] [FILTERSPEC...]   (zudiagnose logcat "
            "--help)\n"
            "--root DIR or --root=DIR selects the device root (default: $ZUDIAGNOSE_ROOT,\n"
            "else ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device).\n"
            "-q or --quiet leaves out the hints of the remote operations; --version prints\n"
            "the version.\n"
            "zudiagnose help COMMAND, or zudiagnose COMMAND --help, says what COMMAND does,\n"
            "what its arguments mean, what it changes and where its output goes.\n",
            zudiagnose::remoteOperationsUsage(), zudiagnose::propertyCommandsUsage(),
            zudiagnose::imageCommandsUsage(), zudiagnose::dumpsysUsage(),
            zudiagnose::exportCommandUsage(), zudiagnose::reportCommandUsage());
}

int usageError(const std::string& message) { return zucli::usageError({"zudiagnose"}, message); }

// Declared ahead because the calls form a circle: runCommand finds helpCommand through kCommands,
// and helpCommand calls runCommand to show another command's help.
int runCommand(const std::string& command, const std::vector<std::string>& args, bool hints);

int logcatCommand(const std::vector<std::string>& args) {
    // Adapts logcatRun to the signature the table needs. It is handed descriptor numbers, not
    // stdio streams, so text still buffered in stdout would come out after its output.
    return android::logcatRun(args, STDOUT_FILENO, STDERR_FILENO, {"zudiagnose", "logcat"});
}

int helpCommand(const std::vector<std::string>& args);

// Every command but the seven remote operations (RemoteOperations.h has their own table).
struct Command {
    const char* name;
    // Gets the words after the command name, without the name itself; its result becomes the exit
    // status of the process.
    int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"getprop", zudiagnose::getpropCommand},
    {"setprop", zudiagnose::setpropCommand},
    {"dump", zudiagnose::dumpCommand},
    {"verify", zudiagnose::verifyCommand},
    {"dumpsys", zudiagnose::dumpsysCommand},
    {"export", zudiagnose::exportCommand},
    {"report", zudiagnose::reportCommand},
    {"logcat", logcatCommand},
    {"help", helpCommand},
};

// Compares whole names, case included, so a prefix such as "dum" finds nothing. The pointer is
// into the static table and stays valid for the whole run.
const Command* findCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// help [COMMAND]: the program's usage, or the command's own --help.
int helpCommand(const std::vector<std::string>& args) {
    if (args.size() > 1)
        return zucli::usageError({"zudiagnose", "help"}, "takes at most one COMMAND");
    // "help" about itself ends here with the general usage instead of going round through
    // runCommand again.
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        printUsage(stdout);
        return 0;
    }
    // Checked here although runCommand also rejects unknown names, so that the error is reported
    // under "zudiagnose help". Both sources of names have to be asked, as the remote operations
    // are not in kCommands.
    if (findCommand(args[0]) == nullptr && !zudiagnose::isRemoteOperation(args[0])) {
        return zucli::usageError({"zudiagnose", "help"}, "unknown command \"" + args[0] + "\"");
    }
    return runCommand(args[0], {"--help"}, true);
}

int runCommand(const std::string& command, const std::vector<std::string>& args, bool hints) {
    // Remote operations are looked up first, so a table entry of the same name would never be
    // reached. They alone receive |hints|; -q changes nothing for the other commands.
    if (zudiagnose::isRemoteOperation(command)) {
        return zudiagnose::runRemoteOperation(command, args, hints);
    }
    if (const Command* known = findCommand(command)) return known->run(args);
    return usageError("unknown command \"" + command + "\"");
}

// The loop in main tests for help, version and quiet and takes whatever is left as the root. An
// option added here needs its own branch there, or its value would be used as the device root.
enum { kRootOption, kHelpOption, kQuietOption, kVersionOption };

const std::vector<zucli::Option> kOptionTable = {zucli::rootOption(kRootOption),
                                                 zucli::helpOption(kHelpOption),
                                                 {kQuietOption, "quiet", 'q', nullptr},
                                                 zucli::versionOption(kVersionOption)};

}  // namespace

int main(int argc, char** argv) {
    // Has to come before anything opens a file: the system gives out the lowest free descriptor,
    // so with 1 closed at start a newly opened file could become standard output and receive the
    // printed text.
    if (!android::openClosedStandardDescriptors()) return 1;
    // The options end at the command: its own words, a TYPE of "-1" too, are left to it.
    zucli::ParsedLine line;
    std::string error;
    if (!zucli::parseCommandLine(zucli::argumentsOf(argc, argv), kOptionTable,
                                 zucli::Operands::kEndOptions, &line, &error)) {
        return usageError(error);
    }
    bool hints = true;
    // Options take effect in the order given, and the first --help or --version ends the program:
    // "--version --help" prints only the version. Neither needs a command, since the check for one
    // comes after the loop.
    for (const zucli::ParsedOption& option : line.options) {
        if (option.id == kHelpOption) {
            printUsage(stdout);
            return 0;
        }
        if (option.id == kVersionOption) {
            fputs(zucli::versionText("zudiagnose").c_str(), stdout);
            return 0;
        }
        if (option.id == kQuietOption) {
            hints = false;
            continue;
        }
        // Before anything else reads the device root.
        zucli::useRoot(option.value);
    }
    if (line.operands.empty()) return usageError("no command given");

    // For "zudiagnose -q help dump" the option list holds -q and the operands are "help" and
    // "dump". So |command| is "help" and |args| is {"dump"}; helpCommand finds "dump" in the table
    // and runs dumpCommand with {"--help"}. A -q written after the command stays in |args| and
    // does not clear |hints| here.
    std::string command = line.operands[0];
    std::vector<std::string> args(line.operands.begin() + 1, line.operands.end());
    return runCommand(command, args, hints);
}
