// The fixed tables of the Android log capture: which logs are kept, where, and the command line
// that fills each.
#pragma once

#include <stddef.h>

namespace android {

// Every path and command line is formatted into a buffer of this size (127 characters at most).
constexpr size_t kCapturePathSize = 128;

// Older generations kept of each log: name.1 (newest) to name.10 (oldest).
constexpr int kLogGenerations = 10;

// The dump tables, indexed alike. The output path takes the log root and the issue type; the
// command line takes the output path. Entry 4 is in the tables but never captured.
constexpr int kDumpLogEntries = 5;
constexpr const char* kDumpLogPaths[kDumpLogEntries] = {
    "%s/%d/android_log", "%s/%d/event_log",   "%s/%d/radio_log",
    "%s/%d/kernel_log",  "%s/%d/dumpsys_log",
};
constexpr const char* kDumpLogCommands[kDumpLogEntries] = {
    "/system/bin/logcat -d -v threadtime *:V > %s",
    "/system/bin/logcat -d -b events -v threadtime *:V > %s",
    "/system/bin/logcat -d -b radio -v threadtime *:V > %s",
    "/system/bin/logcat -d -b kernel -v threadtime > %s",
    "/system/bin/dumpsys > %s",
};

// The logs a capture rotates and dumps, in order; entry i is dumped by dump table entry i.
constexpr size_t kDiagLogCount = 4;
constexpr const char* kDiagLogNames[kDiagLogCount] = {
    "android_log",
    "event_log",
    "radio_log",
    "kernel_log",
};

}  // namespace android
