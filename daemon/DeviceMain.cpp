// zudiagnosed on a device: init starts it (zudiagnosed.rc) as the system user; it hosts the
// diagnosis service and publishes it with the service manager as "zudiagnose". main.cpp is the
// host's daemon, which adds what only a host has: --root and --threads, the host log sink, and
// a stop that first closes its socket server. Both meet signals the same way (DaemonSignals.h):
// the main thread reaps every capture and report child, which the service never waits for.

#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <log/log.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

#include "DaemonSignals.h"

namespace {

constexpr const char* kServiceName = "zudiagnose";
constexpr size_t kBinderThreads = 4;
// From init's SIGTERM to the forced end, as on the host.
constexpr auto kStopLimit = std::chrono::milliseconds(1800);

}  // namespace

int main() {
    zudiagnosed::blockDaemonSignals();

    android::sp<android::ZuDiagnoseService> service = new android::ZuDiagnoseService();
    android::status_t published =
        android::defaultServiceManager()->addService(android::String16(kServiceName), service);
    if (published != android::NO_ERROR) {
        ALOGE("zudiagnosed: cannot publish \"%s\": %s", kServiceName, strerror(-published));
        return 1;
    }
    android::sp<android::ProcessState> process = android::ProcessState::self();
    process->setThreadPoolMaxThreadCount(kBinderThreads);
    process->startThreadPool();
    ALOGI("zudiagnosed: serving \"%s\" with %zu binder threads", kServiceName, kBinderThreads);

    // The service is not built to stop: on init's stop the worker stores what is queued and
    // aborts, which this process expects by then.
    int signal = zudiagnosed::waitForStopSignal();
    auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    ALOGI("zudiagnosed: %s received: waiting for the worker to store what was accepted",
          strsignal(signal));
    zudiagnosed::expectWorkerAbort();
    service->requestExit();
    service->getLooper()->wake();
    zudiagnosed::reapUntil(deadline);
    ALOGE("zudiagnosed: the worker did not end within %lld ms; exiting",
          static_cast<long long>(kStopLimit.count()));
    _exit(1);
}
