// What the writers of one host log store share, so that a line costs one write(2) and no stat:
// for each buffer, the bytes appended to its current file and how often it has been rotated.
// It lives in R/dev/log/rotation.lock (the file whose record lock serialises rotations), mapped
// shared by every process that installs the sink; forked children inherit the mapping.
//
// A writer adds its line's length before writing; when the sum passes the ring's half it goes
// the slow way, stats the real file and rotates it (or, when the sum ran ahead of the file, as
// after a truncation, sets it to the file's size). The writer that renames the file resets the
// sum and counts the rotation, and every writer whose descriptor belongs to an older rotation
// reopens the current file before it writes. The sums are estimates kept right by those
// checks; no lock is taken, so a forked child logs as freely as before.
#pragma once

#include <stdint.h>

#include <atomic>

namespace android {

struct LogRingState {
    static constexpr int kBuffers = 8;
    std::atomic<uint64_t> rotations[kBuffers];
    std::atomic<uint64_t> bytes[kBuffers];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

// The state of the store whose directory is |dirFd|, mapped from its lock file |lockName| (a
// regular file of the store's own, made when missing and grown to the state's size); nullptr
// when it cannot be had or another user might truncate it (see SharedMapping.h), and the
// writers then stat the file at every line. Never unmapped: other threads may be writing
// through it. Guarded (SharedMapping.h): once mappingBroken says the file was shrunk under
// it, the writers stat the file at every line again.
LogRingState* mapLogRingState(int dirFd, const char* lockName);

}  // namespace android
