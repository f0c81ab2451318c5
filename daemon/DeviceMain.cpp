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
#include "DaemonStop.h"

namespace {

constexpr const char* kServiceName = "zudiagnose";
constexpr size_t kBinderThreads = 4;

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

    // On init's stop, as on the host.
    int signal = zudiagnosed::waitForStopSignal();
    const auto signalledAt = std::chrono::steady_clock::now();
    ALOGI("zudiagnosed: %s received", strsignal(signal));
    zudiagnosed::endWithTheWorker(*service, signalledAt);
}
