// zudiagnose-device: the parts of the device outside the service (see Provision.h, Boot.h and
// Run.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/HostLog.h>
#include <zuhost/StandardDescriptors.h>

#include <string>
#include <vector>

#include "Boot.h"
#include "Provision.h"
#include "Run.h"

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
    "              'zudiagnose-device run --help'\n";

int usageError(const std::string& message) {
    fprintf(stderr, "zudiagnose-device: %s (see --help)\n", message.c_str());
    return 2;
}

int failure(const std::string& message) {
    fprintf(stderr, "zudiagnose-device: %s\n", message.c_str());
    return 1;
}

bool rootExists() {
    struct stat st;
    return stat(android::deviceRoot().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int provision() {
    std::string error, warning;
    bool done = android::provisionDevice(&error, &warning);
    if (!warning.empty()) fprintf(stderr, "zudiagnose-device: warning: %s", warning.c_str());
    if (!done) return failure(error);
    android::installHostLogSink(false);
    printf("provisioned %s\n", android::deviceRoot().c_str());
    return 0;
}

int boot(const std::vector<std::string>& words) {
    android::BootProfile profile;
    std::string error;
    if (!android::parseBootProfile(words, &profile, &error)) return usageError(error);
    if (rootExists()) android::installHostLogSink(false);
    if (!android::bootDevice(profile, &error)) return failure(error);
    printf("booted %s: %zu properties, %zu nodes\n", android::deviceRoot().c_str(),
           profile.properties.size(), profile.nodes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!android::openClosedStandardDescriptors()) return 1;
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    for (; i < args.size() && args[i][0] == '-'; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (args[i] != "--root") return usageError("unknown option '" + args[i] + "'");
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            return usageError("option '--root' needs a directory");
        }
        setenv("ZUDIAGNOSE_ROOT", args[++i].c_str(), 1);
    }
    if (i >= args.size()) return usageError("no command given");
    std::string command = args[i];
    std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    bool help = false;
    for (const std::string& arg : rest) help = help || arg == "--help" || arg == "-h";
    if (command == "run") {
        // run has options of its own, and its own --help.
        if (!help && !rootExists()) {
            return failure("no device root at " + android::deviceRoot() +
                           "; run 'zudiagnose-device provision' first");
        }
        if (!help) android::installHostLogSink(false);
        return deviceRunCommand(rest);
    }
    if (help) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (command == "provision") {
        if (!rest.empty()) return usageError("provision takes no arguments");
        return provision();
    }
    if (command == "boot") return boot(rest);
    return usageError("unknown command '" + command + "'");
}
