#include "PropertyCommands.h"

#include <stdio.h>
#include <zuhost/PropertyStore.h>

#include <chrono>
#include <optional>
#include <string>

#include "cli/CommandLine.h"

namespace zudiagnose {

namespace hostprops = android::hostprops;

namespace {

constexpr char kGetpropUsage[] = "  zudiagnose [--root DIR] getprop [KEY [DEFAULT]]\n";
constexpr char kSetpropUsage[] = "  zudiagnose [--root DIR] setprop KEY VALUE\n";
// What --help adds to the usage line.
constexpr char kGetpropHelp[] =
    "Prints the value of the property KEY of the device root's property store, or\n"
    "DEFAULT when KEY is unset or empty (an empty line when no DEFAULT is given); without\n"
    "KEY, every property as [KEY]: [VALUE], as Android's getprop does. Changes nothing.\n"
    "Android's -T and -Z (types and SELinux contexts) have nothing to show here: the host\n"
    "store keeps neither, and every other word starting with '-' is no KEY either.\n";
constexpr char kSetpropHelp[] =
    "Sets the property KEY to VALUE in the device root's property store, checked as\n"
    "Android's property service checks it: a bad KEY, a VALUE longer than 91 bytes or a\n"
    "second write of an \"ro.\" property is refused (exit 1, the reason on standard\n"
    "error). \"persist.\" properties survive 'zudiagnose-device boot'; \"ctl.start\",\n"
    "\"ctl.stop\" and \"ctl.restart\" ask init ('zudiagnose-device run') to start, stop or\n"
    "restart a service and wait up to 5 s for its answer: a refusal (no such service, a\n"
    "program that cannot be run) is said on standard error with exit 1. With no init\n"
    "serving the root, the request waits in the queue for one, and that is said. Prints\n"
    "nothing else.\n"
    "Example: zudiagnose setprop persist.vendor.zuf.feature.71 0 turns the service off.\n";

// No KEY is an option, and a VALUE may be "-1": only a first word of --help or -h asks for help.
bool asksForHelp(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--help" || args[0] == "-h");
}

// How long setprop waits for init's answer to a control request.
constexpr std::chrono::milliseconds kAnswerLimit(5000);

// setprop ctl.*: queued for init, then init's answer, as Android's setprop reports a control
// message that init refused.
int controlRequest(const std::string& key, const std::string& value) {
    const bool served = hostprops::initIsServing();
    std::string id;
    // Without an init, nobody would read an answer: the request is queued as any other.
    hostprops::SetResult result =
        served ? hostprops::requestControl(key, value, &id) : hostprops::setProperty(key, value);
    if (result != hostprops::SetResult::Ok) {
        fprintf(stderr, "zudiagnose: setprop %s: %s\n", key.c_str(), hostprops::toString(result));
        return 1;
    }
    if (!served) {
        fprintf(stderr,
                "zudiagnose: setprop %s: queued for init; no 'zudiagnose-device run' serves this "
                "root now, the next one takes it\n",
                key.c_str());
        return 0;
    }
    std::optional<std::string> answer = hostprops::awaitControlAnswer(id, kAnswerLimit);
    if (!answer) {
        fprintf(stderr, "zudiagnose: setprop %s: queued; init did not answer within 5 s\n",
                key.c_str());
        return 0;
    }
    if (!answer->empty()) {
        fprintf(stderr, "zudiagnose: setprop %s %s: init refused it: %s\n", key.c_str(),
                value.c_str(), answer->c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// The string is static so that the returned pointer stays valid for the rest of the run.
const char* propertyCommandsUsage() {
    static const std::string usage = std::string(kGetpropUsage) + kSetpropUsage;
    return usage.c_str();
}

int getpropCommand(const std::vector<std::string>& args) {
    if (asksForHelp(args)) {
        printf("usage:\n%s%s", kGetpropUsage, kGetpropHelp);
        return 0;
    }
    // A key never starts with '-': such a first word is an option, and none but --help is
    // taken (a DEFAULT of "-1" after KEY is a value).
    if (!args.empty() && !args[0].empty() && args[0][0] == '-') {
        const bool android = args[0] == "-T" || args[0] == "-Z";
        return zucli::usageError(
            {"zudiagnose", "getprop"},
            "unknown option '" + args[0] + "'" +
                (android ? " (the host store keeps no property types or SELinux contexts)" : ""));
    }
    if (args.size() > 2) {
        return zucli::usageError({"zudiagnose", "getprop"}, "takes at most KEY and DEFAULT");
    }
    if (args.empty()) {
        for (const auto& [key, value] : hostprops::listProperties()) {
            printf("[%s]: [%s]\n", key.c_str(), value.c_str());
        }
        return 0;
    }
    if (!hostprops::isValidKey(args[0])) {
        return zucli::usageError({"zudiagnose", "getprop"},
                                 "\"" + args[0] + "\" is not a property name");
    }
    // As on a device: DEFAULT stands in for a property that is unset or empty.
    std::string value = hostprops::getProperty(args[0]).value_or("");
    if (value.empty() && args.size() == 2) value = args[1];
    printf("%s\n", value.c_str());
    return 0;
}

int setpropCommand(const std::vector<std::string>& args) {
    if (asksForHelp(args)) {
        printf("usage:\n%s%s", kSetpropUsage, kSetpropHelp);
        return 0;
    }
    if (args.size() != 2) return zucli::usageError({"zudiagnose", "setprop"}, "takes KEY VALUE");
    if (args[0].rfind("ctl.", 0) == 0) return controlRequest(args[0], args[1]);
    hostprops::SetResult result = hostprops::setProperty(args[0], args[1]);
    if (result != hostprops::SetResult::Ok) {
        fprintf(stderr, "zudiagnose: setprop %s: %s\n", args[0].c_str(),
                hostprops::toString(result));
        return 1;
    }
    return 0;
}

}  // namespace zudiagnose
