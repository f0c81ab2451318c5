// The bound on capture children alive at once: kCaptureSlots of them run their command lines,
// and at most four times as many wait for a slot or their type's lock. Without it every distinct
// type asked for would fork a child that may wait a minute, and a flood of types would use up the
// machine's processes.
//
// Each child keeps the write end of a pipe open until it ends (however it ends; the end is
// close-on-exec, so the commands it runs do not hold it); the service process keeps the read
// end, which reports a hang-up once the child is gone, whoever reaps it.
#pragma once

#include <sys/types.h>

#include "capture/CaptureLocks.h"

namespace android {

constexpr int kCaptureChildrenWaiting = 4 * kCaptureSlots;
constexpr int kCaptureChildrenAlive = kCaptureSlots + kCaptureChildrenWaiting;

// True when fewer than kCaptureChildrenAlive children forked by forkCaptureChild still live.
// The caller serialises this with forkCaptureChild (the service holds mLock).
bool captureChildRoom();

// fork(2), noting the child among the live ones: the child's pid in the parent, 0 in the child,
// -1 with errno set when no pipe or process could be made.
pid_t forkCaptureChild();

}  // namespace android
