// Per-thread calling identity. The transport sets it around each incoming transaction from the
// peer's SO_PEERCRED; outside a transaction the caller is this process itself, whose pid and
// uid are kept (zuhost/ProcessIdentity.h) rather than asked of the kernel per transaction.

#include <binder/IPCThreadState.h>
#include <zuhost/ProcessIdentity.h>

namespace android {

IPCThreadState* IPCThreadState::self() {
    static thread_local IPCThreadState state;
    return &state;
}

IPCThreadState::IPCThreadState() : mCallingPid(processId()), mCallingUid(processUid()) {}

pid_t IPCThreadState::getCallingPid() const { return mCallingPid; }
uid_t IPCThreadState::getCallingUid() const { return mCallingUid; }

void IPCThreadState::setCallingIdentity(pid_t pid, uid_t uid) {
    mCallingPid = pid;
    mCallingUid = uid;
}

void IPCThreadState::clearCallingIdentity() {
    mCallingPid = processId();
    mCallingUid = processUid();
}

}  // namespace android
