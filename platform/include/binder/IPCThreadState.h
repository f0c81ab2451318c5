// Host stand-in for libbinder's IPCThreadState: who is calling on this binder thread.
#pragma once

#include <sys/types.h>

namespace android {

class IPCThreadState {
public:
    static IPCThreadState* self();

    // The caller of the transaction running on this thread; this process outside one.
    pid_t getCallingPid() const;
    uid_t getCallingUid() const;

    // Set by the transport around each incoming transaction.
    void setCallingIdentity(pid_t pid, uid_t uid);
    void clearCallingIdentity();

private:
    IPCThreadState();
    pid_t mCallingPid;
    uid_t mCallingUid;
};

}  // namespace android
