// The two system queries the capture admission depends on, behind one small seam so tests can
// move the clock and fake the free space of /data without waiting or filling a disk.
//
// Not part of the library's public API. The hooks are read on the binder thread of each request;
// a test replaces them before it makes requests and restores them afterwards.
#pragma once

#include <stdint.h>
#include <sys/vfs.h>

namespace android {

struct CaptureSystem {
    // The realtime clock in nanoseconds (systemTime(SYSTEM_TIME_REALTIME) by default).
    int64_t (*realtimeNow)();
    // statfs(2) of a host path; 0 or -1 with errno set, as statfs(2) answers.
    int (*queryFileSystem)(const char* path, struct statfs* out);
};

// The hooks in force; the real clock and statfs(2) unless a test replaced them.
CaptureSystem& captureSystem();

// The real hooks, for restoring them.
CaptureSystem realCaptureSystem();

}  // namespace android
