#define LOG_TAG "ZuDiagnoseService"

#include "capture/QxdmLogType.h"

#include <stdio.h>

#include <atomic>

namespace android {

char gQxdmLogType[kQxdmLogTypeSize];

namespace {
// The lock the writer holds; published before the first write, so a reader that finds it null
// runs before any write and copies the zeroed buffer.
std::atomic<Mutex*> gQxdmLogTypeGuard{nullptr};
}  // namespace

void setQxdmLogTypeLocked(Mutex& guard, int32_t type) {
    gQxdmLogTypeGuard.store(&guard, std::memory_order_release);
    // snprintf cuts "-2147483648" to "-214748" and always NUL-terminates.
    snprintf(gQxdmLogType, sizeof(gQxdmLogType), "%d", type);
}

std::string copyQxdmLogType() {
    Mutex* guard = gQxdmLogTypeGuard.load(std::memory_order_acquire);
    if (guard == nullptr) return std::string(gQxdmLogType);
    Mutex::Autolock lock(*guard);
    return std::string(gQxdmLogType);
}

}  // namespace android
