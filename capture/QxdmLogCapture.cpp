#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>

#include "service/CommonFrame.h"

namespace android {

int32_t ZuDiagnoseService::saveQxdmLog(int32_t type, const char* mask) {
    return inCommonFrame([&] { return saveQxdmLogLocked(type, mask); });
}

int32_t ZuDiagnoseService::saveQxdmLogLocked(int32_t type, const char* mask) { return 0; }

}  // namespace android
