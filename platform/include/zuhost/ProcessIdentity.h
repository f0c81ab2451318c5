// This process's pid and real uid and the calling thread's tid, asked of the kernel once and
// then kept, for the paths that need them at every log line or transaction.
//
// Kept right across fork(2): a handler registered when the library loads takes them afresh in
// the child (whose forking thread is its only one), before the child's code goes on. A process
// that changes its user (setuid and the like) calls refreshProcessIdentity() after doing so;
// the service and the programs of this tree never do. A child made by a raw clone(2) or vfork
// is not seen; none of them logs before it execs.
#pragma once

#include <sys/types.h>

namespace android {

pid_t processId();
uid_t processUid();
// The calling thread's id, asked once per thread.
pid_t threadId();

// Takes the pid and uid (and the calling thread's tid) afresh. Async-signal-safe.
void refreshProcessIdentity();

}  // namespace android
