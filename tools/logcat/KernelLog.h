// The kernel buffer: the host's /dev/kmsg, read without blocking.
#pragma once

#include <time.h>
#include <zuhost/LogStoreLine.h>

#include <string_view>
#include <vector>

namespace android {
namespace logcat {

// Turns one /dev/kmsg record ("<prio>,<seq>,<usec since boot>,<flags>[,...];<text>\n" and
// optional continuation lines) into an entry with tag "kernel", pid and tid 0 and the
// priority logd gives kernel levels. |bootRealtimeNs| is the wall-clock time of boot in
// nanoseconds. False when the record is malformed (a NUL byte in its text included).
bool parseKmsgRecord(std::string_view record, int64_t bootRealtimeNs, StoreEntry* entry);

// The wall-clock time of the kernel's time origin, in nanoseconds.
int64_t bootRealtimeNs();

// Reads the records of |fd| (a /dev/kmsg descriptor opened non-blocking) that are present now,
// appending them to |entries|; stops at the first read that would block.
void readKmsgRecords(int fd, int64_t bootRealtimeNs, std::vector<StoreEntry>* entries);

// Opens /dev/kmsg for reading without blocking; -1 when it is not readable here.
int openKmsg();

}  // namespace logcat
}  // namespace android
