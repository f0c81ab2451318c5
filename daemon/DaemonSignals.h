// How zudiagnosed meets signals: stop requests, finished children and the worker's abort.
//
// The daemon blocks SIGTERM, SIGINT, SIGCHLD and SIGPIPE before it starts any thread, so no
// binder thread or worker is ever interrupted, and takes them synchronously on its main
// thread. Forked children get the default mask back at once, so the capture children, the
// shells their timed commands start (capture/TimedCommand.h) and the programs those run see
// signals as usual.
#pragma once

#include <chrono>

namespace zudiagnosed {

// Call first in main, before any thread exists.
void blockDaemonSignals();

// From now on the worker's abort() ends the process with status 0: the worker aborts by
// design after its last drain pass once an exit was asked of it. Any other abort (before this
// call) still ends the process abnormally.
void expectWorkerAbort();

// Waits for SIGTERM or SIGINT, reaping finished children meanwhile; returns the signal.
int waitForStopSignal();

// Reaps finished children until |deadline|; returns when it passes (the worker's abort ends
// the process before that in a normal stop).
void reapUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace zudiagnosed
