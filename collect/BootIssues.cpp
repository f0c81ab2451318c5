#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>

namespace android {

void ZuDiagnoseService::readIssue() {}

}  // namespace android
