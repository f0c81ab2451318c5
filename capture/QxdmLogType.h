// gQxdmLogType: the issue type of the most recently armed modem log capture, as decimal text
// ("%d") cut to its first 7 characters and NUL-terminated in 8 bytes; all zero at load.
//
// Only saveQxdmLog writes it, with the service's mLock held; only the finishing sequence reads
// it, taking that same lock for the moment of the copy, so each read sees one whole value.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <utils/Mutex.h>

#include <string>

namespace android {

constexpr size_t kQxdmLogTypeSize = 8;

extern char gQxdmLogType[kQxdmLogTypeSize];  // guarded by the lock given to setQxdmLogTypeLocked

// Writes |type| into gQxdmLogType. |guard| is the caller's held lock (the service's mLock); it
// is remembered for the readers. Callers of one process pass the same lock.
void setQxdmLogTypeLocked(Mutex& guard, int32_t type) REQUIRES(guard);

// A copy of gQxdmLogType, taken under the lock of the last write (unlocked before any write,
// when nothing can write at the same time). Never called with that lock held.
std::string copyQxdmLogType();

}  // namespace android
