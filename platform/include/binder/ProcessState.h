// Host stand-in for libbinder's ProcessState: this process's binder state, its pool of binder
// threads and the client-side call limit.
#pragma once

#include <binder/IBinder.h>
#include <stddef.h>

#include <memory>
#include <mutex>
#include <string>

namespace android {

class SocketServer;

class ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();

    // The number of binder threads startThreadPool starts (default 4, at least 1). Before
    // startThreadPool; BAD_VALUE for 0, INVALID_OPERATION once started.
    status_t setThreadPoolMaxThreadCount(size_t maxThreads);
    // Starts the binder threads, which serve every service this process publishes, several
    // transactions at once. Once; later calls do nothing.
    void startThreadPool();

    // Host only. Stops taking calls: the published sockets disappear, each binder thread
    // finishes the transaction it runs, then the threads end and every connection is closed.
    // When it returns no operation is running or will run on behalf of a client.
    void stopThreadPool();

    // Host only. Bounds each connect, send and receive of the proxies made from now on;
    // 0 (the default) waits as long as it takes.
    void setCallTimeout(int milliseconds);

    // Host only, for the service manager: listen for |binder| as |name| (see IServiceManager)
    // and connect to the service published as |name|.
    status_t publishService(const std::string& name, const sp<IBinder>& binder);
    sp<IBinder> connectToService(const std::string& name);

private:
    ProcessState();
    ~ProcessState() override;
    SocketServer* serverLocked();

    std::mutex mLock;
    std::unique_ptr<SocketServer> mServer;  // guarded by mLock; made on first publish
    size_t mMaxThreads = 4;                 // guarded by mLock
    bool mStarted = false;                  // guarded by mLock
    int mCallTimeoutMs = 0;                 // guarded by mLock
};

}  // namespace android
