// logcat's commands on the buffers themselves rather than their entries: -c (clear), -g (the
// ring sizes), -G SIZE (set them) and -S (statistics), on the host log store of a device root.
#pragma once

#include <string>

#include "LogcatOptions.h"

namespace android {
namespace logcat {

// Runs -G, then -c, then -g, then -S, on |options|'s buffers of the store under |root| (the
// kernel buffer is the host's and left alone). -c empties each buffer's two files in place, so
// writers append on into them; -G stores "persist.logd.size" (or "persist.logd.size.<buffer>"
// for each -b), which programs read when they start. Exit status: 0, or 1 with a line on
// |errFd|, after |errorPrefix| ("logcat: "), when a file could not be emptied or read, or the
// property not stored.
int runBufferCommand(const LogcatOptions& options, const std::string& root, int outFd, int errFd,
                     const std::string& errorPrefix);

// "main: ring buffer is 1 MiB (12 KiB consumed), max entry is 5120 B, max payload is 4068 B",
// as logcat -g words it.
std::string bufferSizeLine(const char* buffer, size_t ringBytes, size_t consumedBytes);

}  // namespace logcat
}  // namespace android
