// A program built only from the installed headers and the pkg-config file: it starts the
// service with its own logger and root, reports once, and prints every line it saw.
#include <IssueItem.h>
#include <IssueQueue.h>
#include <IssueStorageItem.h>
#include <ZuDiagnoseService.h>
#include <android/log.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zuf/feature.h>

#include <atomic>

// Reports queued (the boot-time ones of the clean profile, then ours) and items the worker is
// done with; it takes them in order, so ours is done when the counts meet.
static std::atomic<int> gQueued{0};
static std::atomic<int> gDestroyed{0};

static void printLogger(const __android_logger_data* data, const char* message) {
    printf("%d %s %s\n", data->priority, data->tag, message);
    fflush(stdout);
    for (const char* report :
         {"addIssueCount:", "setIssueNumber:", "writeDiagData:", "setDiagData:"}) {
        if (strncmp(message, report, strlen(report)) == 0) ++gQueued;
    }
    if (strstr(message, "Destructor of IssueItem") != nullptr) ++gDestroyed;
}

int main() {
    __android_log_set_logger(printLogger);
    // The installed stand-ins link too: provisioning turned the switch on.
    if (!getBoolFeature(android::kDiagFeatureId)) return 2;
    android::sp<android::ZuDiagnoseService> service(new android::ZuDiagnoseService());
    service->writeDiagData(3, "from the consumer");
    static_assert(sizeof(android::IssueStorageItem) == 1552);
    android::IssueQueue queue;
    for (int i = 0; i < 5000 && gDestroyed.load() < gQueued.load(); ++i) usleep(1000);
    return queue.dequeue() == nullptr && gDestroyed.load() == gQueued.load() ? 0 : 1;
}
