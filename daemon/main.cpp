// zudiagnosed [--root DIR] [--threads N] [--log-to-stderr]: hosts the diagnosis service in the
// foreground and publishes it as "zudiagnose".
//
// Stopping: on SIGTERM or SIGINT the daemon stops taking calls (the socket goes, each binder
// thread finishes the call it runs), then asks the worker to exit and wakes it. The worker
// stores everything already queued in its drain pass, logs its warning and aborts, as it does
// on a device; the daemon has said it expects that abort, so the process ends with status 0.
// Should the worker not end in time, the daemon ends the process itself before 2 seconds. The
// queue holds at most kQueueBound reports, so the worker's drain is short whatever the load.

// The daemon's own lines, told apart from the service's.
#define LOG_TAG "zudiagnosed"

#include <ZuDiagnoseService.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <cutils/properties.h>
#include <errno.h>
#include <log/log.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utils/Timers.h>
#include <zuhost/DecimalText.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/HostLog.h>
#include <zuhost/StandardDescriptors.h>

#include <chrono>
#include <string>
#include <vector>

#include "DaemonSignals.h"
#include "DaemonStop.h"
#include "cli/CommandLine.h"

namespace {

constexpr const char* kServiceName = "zudiagnose";
constexpr size_t kDefaultThreads = 4;
constexpr size_t kMaxThreads = 256;
constexpr int kProbeTimeoutMs = 1000;

const char kUsage[] =
    "usage: zudiagnosed [--root DIR] [--threads N] [--log-to-stderr]\n"
    "Hosts the diagnosis service in the foreground and publishes it as \"zudiagnose\".\n"
    "  --root DIR    device root, also --root=DIR (default: $ZUDIAGNOSE_ROOT, else\n"
    "                ${XDG_STATE_HOME:-$HOME/.local/state}/zudiagnose/device)\n"
    "  --threads N   binder threads serving calls, 1 to 256 (default 4)\n"
    "  --version     the version, then exit\n"
    "  --log-to-stderr\n"
    "                each log line also on standard error, as logcat shows it (the log\n"
    "                store R/dev/log gets every line either way); also when the environment\n"
    "                holds ZUDIAGNOSED_LOG_TO_STDERR=1, for a daemon that init starts\n"
    "SIGTERM or SIGINT stops it once every accepted report is stored.\n";

struct Options {
    size_t threads = kDefaultThreads;
    bool logToStderr = false;  // an echo costs a second write per line, so only when asked
};

enum { kRootOption, kHelpOption, kVersionOption, kThreadsOption, kLogToStderrOption };

const std::vector<zucli::Option> kOptionTable = {
    zucli::rootOption(kRootOption),
    zucli::helpOption(kHelpOption),
    zucli::versionOption(kVersionOption),
    {kThreadsOption, "threads", 0, "a number"},
    {kLogToStderrOption, "log-to-stderr", 0, nullptr},
};

int usageError(const std::string& message) { return zucli::usageError({"zudiagnosed"}, message); }

bool parseThreads(const char* text, size_t* threads) {
    return android::parseDecimal(text, threads, size_t{1}, kMaxThreads);
}

// Parses the command line; -1 to go on, else the exit code.
int parseArgs(int argc, char** argv, Options* options) {
    zucli::ParsedLine line;
    std::string error;
    if (!zucli::parseCommandLine(zucli::argumentsOf(argc, argv), kOptionTable,
                                 zucli::Operands::kEndOptions, &line, &error)) {
        return usageError(error);
    }
    for (const zucli::ParsedOption& option : line.options) {
        const char* value = option.value.c_str();
        if (option.id == kHelpOption) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (option.id == kVersionOption) {
            fputs(zucli::versionText("zudiagnosed").c_str(), stdout);
            return 0;
        }
        if (option.id == kRootOption) {
            zucli::useRoot(value);
        } else if (option.id == kLogToStderrOption) {
            options->logToStderr = true;
        } else if (!parseThreads(value, &options->threads)) {
            return usageError(std::string("--threads takes 1 to 256, not \"") + value + "\"");
        }
    }
    if (!line.operands.empty()) {
        return usageError("unexpected argument \"" + line.operands[0] + "\"");
    }
    return -1;
}

// A stop during a modem capture leaves its persistent mark behind, and the service never clears
// it at start-up: every later saveQxdmLog would answer 0 and start nothing.
void warnOfACaptureCutOff() {
    char running[PROPERTY_VALUE_MAX];
    property_get("persist.sys.qxdm", running, "no");
    if (strcmp(running, "yes") != 0) return;
    ALOGW(
        "zudiagnosed: \"persist.sys.qxdm\" is \"yes\": a modem capture was cut off by a stop, "
        "and saveQxdmLog starts none while it is; if none runs, clear it with 'setprop "
        "persist.sys.qxdm no' (zudiagnose setprop persist.sys.qxdm no)");
}

int anotherDaemonServes(const std::string& root) {
    fprintf(stderr,
            "zudiagnosed: cannot publish \"%s\" at %s/dev/socket/%s (another daemon serves it)\n",
            kServiceName, root.c_str(), kServiceName);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const nsecs_t startedAt = systemTime(SYSTEM_TIME_MONOTONIC);
    if (!android::openClosedStandardDescriptors()) return 1;
    Options options;
    int exitCode = parseArgs(argc, argv, &options);
    if (exitCode >= 0) return exitCode;
    zudiagnosed::blockDaemonSignals();

    std::string root = android::deviceRoot();
    struct stat st;
    if (stat(root.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr,
                "zudiagnosed: device root %s is not a directory (provision it with "
                "zudiagnose-device provision)\n",
                root.c_str());
        return 1;
    }
    // Refuse before the first strong reference: its start-up would repair and roll over the
    // diagnose file under the running daemon's worker and count the boot-time issues again.
    // (Two daemons started at the same instant are still told apart by the publish below.)
    // Bounded, as the publish's own probe is, so a wedged daemon cannot hang this one.
    android::ProcessState::self()->setCallTimeout(kProbeTimeoutMs);
    bool served =
        android::defaultServiceManager()->checkService(android::String16(kServiceName)) != nullptr;
    // A connect that timed out found a live daemon whose clients fill its backlog.
    if (!served && errno == EAGAIN) served = true;
    android::ProcessState::self()->setCallTimeout(0);
    if (served) return anotherDaemonServes(root);
    // A daemon that init starts has the script's command line; make run asks through the
    // environment, which the simulated init hands on.
    const char* echo = getenv("ZUDIAGNOSED_LOG_TO_STDERR");
    android::installHostLogSink(options.logToStderr || (echo != nullptr && strcmp(echo, "1") == 0));
    warnOfACaptureCutOff();

    android::sp<android::ZuDiagnoseService> service = new android::ZuDiagnoseService();
    // The daemon's own facts for dumpsys, told before any binder thread can ask.
    service->setHostFacts(options.threads, startedAt);
    android::status_t published =
        android::defaultServiceManager()->addService(android::String16(kServiceName), service);
    if (published == android::ALREADY_EXISTS) return anotherDaemonServes(root);
    if (published != android::NO_ERROR) {
        fprintf(stderr,
                "zudiagnosed: cannot publish \"%s\" at %s/dev/socket/%s (see the log above)\n",
                kServiceName, root.c_str(), kServiceName);
        return 1;
    }
    android::sp<android::ProcessState> process = android::ProcessState::self();
    process->setThreadPoolMaxThreadCount(options.threads);
    process->startThreadPool();
    ALOGI("zudiagnosed: serving \"%s\" at %s/dev/socket/%s with %zu binder threads", kServiceName,
          root.c_str(), kServiceName, options.threads);

    int signal = zudiagnosed::waitForStopSignal();
    const auto signalledAt = std::chrono::steady_clock::now();
    ALOGI("zudiagnosed: %s received: no more calls taken", strsignal(signal));
    process->stopThreadPool();
    zudiagnosed::endWithTheWorker(*service, signalledAt);
}
