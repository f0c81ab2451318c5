// The system queries and time limits the log captures depend on, behind one small seam so tests
// can move the clock, fake the free space of /data and use short limits without waiting or
// filling a disk.
//
// Not part of the library's public API. The hooks are read on the binder thread of each request
// and in the capture children; a test replaces them before it makes requests and restores them
// afterwards.
#pragma once

#include <stdint.h>
#include <sys/vfs.h>

#include <chrono>

namespace android {

// How long a capture child may wait or let a command run. Together they bound the life of every
// capture child: typeLockWait + slotWait + 4 * dump, a little over three minutes by default.
struct CaptureLimits {
    std::chrono::milliseconds dump;          // one dump command line, then its group is killed
    std::chrono::milliseconds typeLockWait;  // for another capture of the same type to end
    std::chrono::milliseconds slotWait;      // for one of the capture slots to come free
};

// The default limits (20 s, 60 s, 60 s). A test and debug knob for the host: when the
// environment variable ZUDIAGNOSE_CAPTURE_LIMIT_MS holds a positive number of milliseconds,
// every limit is that instead, so an end-to-end run through zudiagnosed can use short limits.
CaptureLimits defaultCaptureLimits();

struct CaptureSystem {
    // The realtime clock in nanoseconds (systemTime(SYSTEM_TIME_REALTIME) by default).
    int64_t (*realtimeNow)();
    // statfs(2) of a host path; 0 or -1 with errno set, as statfs(2) answers.
    int (*queryFileSystem)(const char* path, struct statfs* out);
    CaptureLimits limits = defaultCaptureLimits();
};

// The hooks in force; the real clock and statfs(2) unless a test replaced them.
CaptureSystem& captureSystem();

// The real hooks, for restoring them.
CaptureSystem realCaptureSystem();

}  // namespace android
