// The service object without its start-up: no Looper, no check of the diagnose file, no
// boot-time collection and no worker thread, so a test drives the one operation it exercises
// itself. Held by sp, so it is released the way RefBase expects.
#pragma once

#include <ZuDiagnoseService.h>

namespace android {
namespace testing {

class ServiceWithoutStartUp : public ZuDiagnoseService {
public:
    void onFirstRef() override {}
};

}  // namespace testing
}  // namespace android
