// The system user and group (AID_SYSTEM, 1000), who own the service's files. On a device the
// service runs as that user, so handing a file to it always works. On the host the user that
// runs the service plays the system user, unless it is root, which can hand files to the real
// 1000 as a device does. ZUDIAGNOSE_SYSTEM_UID and ZUDIAGNOSE_SYSTEM_GID, when set to a
// number, name the ids outright.
#pragma once

#include <sys/types.h>

namespace android {

// Read afresh at every call; safe on any thread.
uid_t systemUid();
gid_t systemGid();

}  // namespace android
