// The frame every remote operation runs in: mLock held for the whole body, and nothing done
// (status 0, nothing logged) while the feature switch is off. The switch is asked afresh at
// every call, with the lock held, so a change takes effect at the next one. A scoped guard, so
// clang's thread-safety analysis sees mLock held in the body:
//
//     CommonFrame frame(mLock);
//     return frame.featureOn() ? reportLocked(...) : 0;
#pragma once

#include <ZuDiagnoseService.h>
#include <utils/Mutex.h>
#include <zuf/feature.h>

#include "service/BriefSpinAutolock.h"

namespace android {

class SCOPED_CAPABILITY CommonFrame {
public:
    // Takes |lock| (the service's mLock), then reads the switch.
    explicit CommonFrame(Mutex& lock) ACQUIRE(lock)
        : mHeld(lock), mFeatureOn(getBoolFeature(kDiagFeatureId)) {}
    ~CommonFrame() RELEASE() {}
    CommonFrame(const CommonFrame&) = delete;
    CommonFrame& operator=(const CommonFrame&) = delete;

    // Whether the operation may run: feature 71 was on when the frame was entered.
    bool featureOn() const { return mFeatureOn; }

private:
    BriefSpinAutolock mHeld;  // first, so the switch is read with the lock held
    const bool mFeatureOn;
};

}  // namespace android
