#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>

#include "service/CommonFrame.h"

namespace android {

int32_t ZuDiagnoseService::saveDiagLog(int32_t type) {
    return inCommonFrame([&] { return saveDiagLogLocked(type); });
}

int32_t ZuDiagnoseService::saveDiagLogLocked(int32_t type) { return 0; }
void ZuDiagnoseService::rotate_logs(const char* name, int type, int count) {}
void ZuDiagnoseService::dump_logs(int index, int type) {}

}  // namespace android
