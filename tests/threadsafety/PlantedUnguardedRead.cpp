// A planted fault for the thread-safety check: a read of a field that mLock guards, made
// without taking mLock. scripts/check-thread-safety.sh must refuse this file (the test
// thread_safety_detects_unguarded_read); it is never built into anything.
#include <ZuDiagnoseService.h>

namespace android {

std::string ZuDiagnoseService::dumpText() { return std::to_string(mDiagLogTimes.size()); }

}  // namespace android
