// Prints a log entry in every output format and modifier of the host logcat, to /dev/null, with
// the filters a format line of logcat may carry.
#pragma once

#include <log/log_id.h>
#include <zuhost/LogStoreLine.h>

namespace zufuzz {

void printInEveryFormat(log_id_t buffer, const android::StoreEntry& entry);

}  // namespace zufuzz
