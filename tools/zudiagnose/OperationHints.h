// The one line zudiagnose adds on standard error after an operation answered 0 where the
// service will do nothing visible, or where its result lands and how to see whether it did.
// Standard output keeps only the status.
#pragma once

#include <stdint.h>

#include <string>

namespace zudiagnose {

// What the tool reads of the device root before the call: the call itself may change it
// (saveQxdmLog marks its capture running).
struct HintState {
    bool featureOn = true;     // "persist.vendor.zuf.feature.71" is "1"
    bool qxdmRunning = false;  // "persist.sys.qxdm" is "yes"
};

// The device root's state, read now.
HintState readHintState();

// The hint for operation |name| called with |type| on root |root| in |state|, ending in a
// newline; empty when there is nothing to add.
std::string operationHint(const std::string& name, int32_t type, const HintState& state,
                          const std::string& root);

}  // namespace zudiagnose
