// Compiles against the binder stand-in of platform/include but not against the real libbinder:
// the stand-in's ProcessState has a call time-out that libbinder lacks. The real-header check
// must refuse it (test real_binder_headers_detect_mismatch).

#include <binder/ProcessState.h>

void plantedMismatch() { android::ProcessState::self()->setCallTimeout(1000); }
