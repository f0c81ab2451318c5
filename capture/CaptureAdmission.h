// The capture admission shared by saveDiagLog and saveQxdmLog: a request goes on only while the
// file system of /data has at least 2^32 bytes free for unprivileged users, and at most once a
// minute per operation and issue type.
//
// Not part of the library's public API; the service reaches it through admitCaptureLocked.
#pragma once

#include <stdint.h>

#include <map>

namespace android {

// Decides one request of |type|. |times| maps each type to the realtime reading (ns) of its
// last request that passed the space check; it is updated on every such request, admitted or
// not. |operation| ("saveDiagLog" or "saveQxdmLog") fills the first "%s" of every message and
// picks the operation's wording. |roomForChild| false (saveDiagLog with every capture child it
// may have alive) refuses a request that would otherwise be admitted. True when admitted;
// otherwise false with *status set to -1 (query failed, too little space, no room for a child;
// |times| untouched) or 0 (too frequent). Beyond 256 types, entries whose window has passed
// are dropped.
// The caller serialises calls on one map (the service holds mLock).
bool admitCapture(const char* operation, std::map<int32_t, int64_t>& times, int32_t type,
                  bool roomForChild, int32_t* status);

}  // namespace android
