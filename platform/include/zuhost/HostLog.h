// The host log sink: where programs send the system log on the host.
//
// Every line goes, with its buffer, time, pid, tid, priority and tag, to the log store under the
// device root (R/dev/log/<buffer>), one write(2) per line to an O_APPEND descriptor, so forked
// children of a multi-threaded process can log without taking any lock another thread may
// have held at the fork. Each buffer is a ring of logBufferSize(buffer) bytes
// (zuhost/LogBufferSize.h) in two files: the current one and, before it, <buffer>.1; when the
// current one would pass half the size it becomes the one before. The library never installs
// a logger itself: programs call installHostLogSink, tests install their own capture.
#pragma once

#include <string>

namespace android {

// Installs the sink for this process. With |alsoStderr| each line is also written to standard
// error in logcat's threadtime format. Reads the ring sizes from the property store once, here.
// Call once, early, from the program's main thread.
void installHostLogSink(bool alsoStderr);

// The file of the log store that holds |buffer| ("main", "system", "crash", "events",
// "radio"); empty when the name is unknown.
std::string hostLogFile(const std::string& buffer);
// The file of the ring of |buffer| that holds the lines before those of hostLogFile; empty when
// the name is unknown.
std::string previousHostLogFile(const std::string& buffer);

}  // namespace android
