#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>

#include "service/CommonFrame.h"

namespace android {

int32_t ZuDiagnoseService::readDiagData(int32_t type) {
    return inCommonFrame([&] { return readDiagDataLocked(type); });
}

int32_t ZuDiagnoseService::readDiagDataLocked(int32_t type) { return 0; }

}  // namespace android
