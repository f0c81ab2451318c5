// zudiagnose-device: the parts of the device outside the service (see Provision.h, Boot.h and
// Run.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/HostLog.h>
#include <zuhost/StandardDescriptors.h>

#include <optional>
#include <string>
#include <vector>

#include "Boot.h"
#include "Provision.h"
#include "cli/CommandLine.h"
#include "run/Run.h"
#include "run/RunLock.h"
#include "run/RunOptions.h"

namespace {

constexpr char kUsage[] =
    "Usage: zudiagnose-device [--root DIR] provision | boot [PROFILE]... | run [ARGS]...\n"
    "Plays the parts of the device outside the diagnosis service on a device root DIR\n"
    "(default: $ZUDIAGNOSE_ROOT, else ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/"
    "device).\n"
    "  provision   make the root like a freshly flashed device: directories, the raw\n"
    "              partition (1 MiB of zeros), feature 71 on, R/system/bin/logcat;\n"
    "              never erases anything that exists\n"
    "  boot        a reboot: volatile properties and the kernel's counter nodes are gone,\n"
    "              then the profile is applied. PROFILE is a profile file or entries\n"
    "              KEY=VALUE (ro. and persist. properties) and NODE=VALUE for the nodes\n"
    "              /sys/module/param_read_write/parameters/restart_08_count,\n"
    "              /sys/class/power_supply/battery/ng_count,\n"
    "              /sys/class/power_supply/bms/battery_health,\n"
    "              /sys/module/param_read_write/parameters/restart_other_count;\n"
    "              \\n, \\t and \\\\ in a value stand for a line break, a tab, a backslash.\n"
    "              Profile files hold one entry per line; '#' starts a comment line.\n"
    "  run         init and the vendor services (modem logger, copy services); see\n"
    "              'zudiagnose-device run --help'\n"
    "--version prints the version.\n";

int usageError(const std::string& message) {
    return zucli::usageError({"zudiagnose-device"}, message);
}

int failure(const std::string& message) {
    fprintf(stderr, "zudiagnose-device: %s\n", message.c_str());
    return 1;
}

// Follows links, so a link to a directory counts as a root. When stat fails for whatever reason,
// the root counts as absent.
bool rootExists() {
    struct stat st;
    return stat(android::deviceRoot().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int provision() {
    // Provisioning relinks the daemon and refreshes the scripts under a running init: refused.
    if (std::string holder = zudevice::RunLock::holder(); !holder.empty()) {
        return failure(holder + "; provisioning would change the root under it, stop it first");
    }
    std::string error, warning;
    bool done = android::provisionDevice(&error, &warning);
    if (!warning.empty()) fprintf(stderr, "zudiagnose-device: warning: %s", warning.c_str());
    if (!done) return failure(error);
    android::installHostLogSink(false);
    printf("provisioned %s\n", android::deviceRoot().c_str());
    return 0;
}

// A fault in the operands ends as a usage error for "boot", while a fault in carrying out the boot
// goes through failure and gives exit code 1.
int boot(const std::vector<std::string>& words) {
    android::BootProfile profile;
    std::string error;
    if (!android::parseBootProfile(words, &profile, &error)) {
        return zucli::usageError({"zudiagnose-device", "boot"}, error);
    }
    // A missing root only skips the log sink here. bootDevice is called all the same, and what it
    // puts in the error is what the user sees.
    if (rootExists()) android::installHostLogSink(false);
    if (!android::bootDevice(profile, &error)) return failure(error);
    // The numbers count the entries of the parsed profile, not what the device holds afterwards.
    printf("booted %s: %zu properties, %zu nodes\n", android::deviceRoot().c_str(),
           profile.properties.size(), profile.nodes.size());
    return 0;
}

// Ids that the option tables below hand to the parser and that come back in ParsedOption::id.
enum { kRootOption, kHelpOption, kVersionOption };

// Parses the words of |command| (provision or boot), which take no options but --help; -1 to
// go on with the operands in |operands|, else the exit code.
int parseCommand(const std::string& command, const std::vector<std::string>& args,
                 std::vector<std::string>* operands) {
    zucli::ParsedLine line;
    std::string error;
    if (!zucli::parseCommandLine(args, {zucli::helpOption(kHelpOption)},
                                 zucli::Operands::kAmongOptions, &line, &error)) {
        return zucli::usageError({"zudiagnose-device", command}, error);
    }
    // The table holds nothing but --help, so a parsed option of whatever id means help was asked
    // for. Returning 0 makes main end with success: "boot --help" prints the usage and no boot
    // takes place.
    if (!line.options.empty()) {
        fputs(kUsage, stdout);
        return 0;
    }
    *operands = line.operands;
    // Exit codes are 0 or more, so a negative value can't be mistaken for one; main tests for >=
    // 0.
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!android::openClosedStandardDescriptors()) return 1;
    // The options end at the command, which reads its own.
    zucli::ParsedLine line;
    std::string error;
    if (!zucli::parseCommandLine(zucli::argumentsOf(argc, argv),
                                 {zucli::rootOption(kRootOption), zucli::helpOption(kHelpOption),
                                  zucli::versionOption(kVersionOption)},
                                 zucli::Operands::kEndOptions, &line, &error)) {
        return usageError(error);
    }
    for (const zucli::ParsedOption& option : line.options) {
        if (option.id == kHelpOption) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (option.id == kVersionOption) {
            fputs(zucli::versionText("zudiagnose-device").c_str(), stdout);
            return 0;
        }
        zucli::useRoot(option.value);
    }
    if (line.operands.empty()) return usageError("no command given");
    std::string command = line.operands[0];
    std::vector<std::string> rest(line.operands.begin() + 1, line.operands.end());
    if (command == "run") {
        // run has options of its own, and its own --help, which needs no root.
        std::string ignored;
        std::optional<zudevice::RunOptions> options = zudevice::parseRunOptions(rest, &ignored);
        if (options && !options->help) {
            if (!rootExists()) {
                return failure("no device root at " + android::deviceRoot() +
                               "; run 'zudiagnose-device provision' first");
            }
            android::installHostLogSink(options->logToStderr);
        }
        return deviceRunCommand(rest);
    }
    if (command != "provision" && command != "boot") {
        return usageError("unknown command \"" + command + "\"");
    }
    std::vector<std::string> operands;
    if (int exitCode = parseCommand(command, rest, &operands); exitCode >= 0) return exitCode;
    if (command == "boot") return boot(operands);
    if (!operands.empty()) {
        return zucli::usageError({"zudiagnose-device", "provision"}, "takes no arguments");
    }
    return provision();
}
