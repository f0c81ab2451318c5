// What keeps the capture children apart: a lock per issue type, so two captures of one type
// never work on the same files at once, and a small number of slots, so at most
// kCaptureSlots children run their rotations and command lines at the same time (requests for
// many types at once would otherwise start as many logcat runs).
//
// Both are POSIX record locks (fcntl) on bytes of one anonymous file that the service process
// makes before its first capture child and every child inherits: slot i is byte i, the lock of
// type t is byte kCaptureSlots + (uint32_t)t. Record locks belong to the process that took
// them: they are not inherited by the commands a child runs, and the kernel drops them when the
// child ends, however it ends. Every wait is bounded.
#pragma once

#include <stdint.h>

#include <chrono>

namespace android {

constexpr int kCaptureSlots = 4;

// The capture lock file of this process, made at the first call; -1 with errno set when it
// cannot be made. Called in the service process before it forks a capture child.
int captureLockFile();

// In a capture child: waits up to |limit| until no other capture of |type| holds the type's
// lock, then holds it until the child ends. False, with a warning, when the wait ran out or
// the lock could not be taken.
bool lockCaptureType(int lockFile, int32_t type, std::chrono::milliseconds limit);

// In a capture child: waits up to |limit| for a free slot and holds it until the child ends.
// False, with a warning, when none came free in time or the lock could not be taken.
bool takeCaptureSlot(int lockFile, int32_t type, std::chrono::milliseconds limit);

}  // namespace android
