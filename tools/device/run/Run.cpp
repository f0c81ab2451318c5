#define LOG_TAG "zudiagnose-device"

#include "run/Run.h"

#include <log/log.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <zuhost/DeviceRoot.h>

#include "cli/CommandLine.h"
#include "run/DeviceSimulator.h"
#include "run/RunLock.h"
#include "run/RunOptions.h"

int deviceRunCommand(const std::vector<std::string>& args) {
    std::string error;
    std::optional<zudevice::RunOptions> options = zudevice::parseRunOptions(args, &error);
    if (!options) return zucli::usageError({"zudiagnose-device", "run"}, error);
    if (options->help) {
        fputs(zudevice::runUsage(), stdout);
        return 0;
    }

    zudevice::RunLock lock;
    if (!lock.acquire(&error)) {
        fprintf(stderr, "zudiagnose-device: run: %s\n", error.c_str());
        return 1;
    }

    // Blocked before any thread starts, so every thread inherits the mask and only sigwait
    // below takes the signals: the stop needs no handler and interrupts nothing.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    int rc = pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (rc != 0) {
        fprintf(stderr, "zudiagnose-device: can't block SIGTERM and SIGINT: %s\n", strerror(rc));
        return 1;
    }

    zudevice::DeviceSimulator simulator(*options);
    std::vector<std::string> errors;
    if (!simulator.start(&errors)) {
        for (const std::string& error : errors)
            fprintf(stderr, "zudiagnose-device: %s\n", error.c_str());
        return 1;
    }
    ALOGI("run: serving init and the vendor services under %s", android::deviceRoot().c_str());
    int received = 0;
    rc = sigwait(&stopSignals, &received);
    if (rc != 0) {
        fprintf(stderr, "zudiagnose-device: can't wait for SIGTERM and SIGINT: %s\n", strerror(rc));
    } else {
        ALOGI("run: stopping on %s", strsignal(received));
    }
    simulator.stop();
    // The signals stay blocked: a second one during the stop must not cut the clean exit short.
    return rc == 0 ? 0 : 1;
}
