// The service's log lines as the tests expect them: tag "ZuDiagnoseService" at the priority
// of the name.
#pragma once

#include <android/log.h>

#include <string>

#include "support/LogCapture.h"
#include "support/PrintCapturedLine.h"

namespace android {
namespace testing {

inline CapturedLine errorLine(const std::string& message) {
    return {ANDROID_LOG_ERROR, "ZuDiagnoseService", message};
}
inline CapturedLine warnLine(const std::string& message) {
    return {ANDROID_LOG_WARN, "ZuDiagnoseService", message};
}
inline CapturedLine infoLine(const std::string& message) {
    return {ANDROID_LOG_INFO, "ZuDiagnoseService", message};
}

}  // namespace testing
}  // namespace android
