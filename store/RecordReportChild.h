// The body of the record report child: writes the header and the record of one issue type of
// the diagnose file to the system log.
#pragma once

#include <stdint.h>

namespace android {

// Logs the report of |type| from the diagnose file at the host path |path| (below the device
// root |root|), or the failure that stopped it, and returns; it never changes the file. Uses no
// heap and no lock, so it may run in a child forked from a multi-threaded process.
void reportRecord(const char* root, const char* path, int32_t type);

}  // namespace android
