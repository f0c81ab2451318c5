// The frame every remote operation runs in: mLock held for the whole body, and nothing done
// (status 0, nothing logged) while the feature switch is off. The switch is asked afresh at
// every call, so a change takes effect at the next one.
#pragma once

#include <ZuDiagnoseService.h>
#include <zuf/feature.h>

#include "service/BriefSpinAutolock.h"

namespace android {

template <typename Body>
int32_t ZuDiagnoseService::inCommonFrame(Body body) {
    BriefSpinAutolock lock(mLock);
    if (!getBoolFeature(kDiagFeatureId)) return 0;
    return body();
}

}  // namespace android
