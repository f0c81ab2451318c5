#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>

namespace android {

void ZuDiagnoseService::checkUpdate() {}
void ZuDiagnoseService::createAndInitFile() {}

}  // namespace android
