// This process's binder state: the socket server behind published services and the proxies'
// call limit.

#define LOG_TAG "ZuDiagnoseService"

#include <binder/BpBinder.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <errno.h>
#include <utils/String8.h>

#include "SocketServer.h"
#include "Wire.h"

namespace android {

sp<ProcessState> ProcessState::self() {
    // Lives as long as the process, as libbinder's does.
    static sp<ProcessState> gSelf = new ProcessState();
    return gSelf;
}

ProcessState::ProcessState() {}
ProcessState::~ProcessState() {}

// Call with mLock held. The server is made on first use, so services may be published before the
// pool starts. The pointer is used after the lock is released, which relies on mServer not being
// replaced.
SocketServer* ProcessState::serverLocked() {
    if (mServer == nullptr) mServer = std::make_unique<SocketServer>();
    return mServer.get();
}

status_t ProcessState::setThreadPoolMaxThreadCount(size_t maxThreads) {
    if (maxThreads == 0) return BAD_VALUE;
    std::lock_guard<std::mutex> lock(mLock);
    // The count is read once, when the pool starts, so a later change is refused.
    if (mStarted) return INVALID_OPERATION;
    mMaxThreads = maxThreads;
    return NO_ERROR;
}

void ProcessState::startThreadPool() {
    std::lock_guard<std::mutex> lock(mLock);
    // mStarted is not reset by stopThreadPool(), so a stopped pool does not start again.
    if (mStarted) return;
    mStarted = true;
    serverLocked()->start(mMaxThreads);
}

void ProcessState::stopThreadPool() {
    SocketServer* server;
    {
        std::lock_guard<std::mutex> lock(mLock);
        server = mServer.get();
    }
    // Outside mLock: the threads being joined may be publishing or looking up services.
    if (server != nullptr) server->stop();
}

// Zero or less is stored as 0. Proxies copy the value when they are made, so a change reaches only
// later ones.
void ProcessState::setCallTimeout(int milliseconds) {
    std::lock_guard<std::mutex> lock(mLock);
    mCallTimeoutMs = milliseconds > 0 ? milliseconds : 0;
}

status_t ProcessState::publishService(const std::string& name, const sp<IBinder>& binder) {
    SocketServer* server;
    {
        std::lock_guard<std::mutex> lock(mLock);
        server = serverLocked();
    }
    // Called without mLock, because publishing first probes the socket and may wait on it.
    return server->publish(name, binder);
}

// Connects at once, so null means the service could not be reached now. The open connection passes
// to the proxy, which keeps it for its first call and closes it in the end.
sp<IBinder> ProcessState::connectToService(const std::string& name) {
    if (!wire::isValidServiceName(name)) {
        errno = EINVAL;
        return nullptr;
    }
    int timeoutMs;
    {
        std::lock_guard<std::mutex> lock(mLock);
        timeoutMs = mCallTimeoutMs;
    }
    std::string path = wire::socketPath(name);
    int fd = wire::connectTo(path, timeoutMs);
    if (fd < 0) return nullptr;
    return new BpBinder(path, fd, timeoutMs);
}

namespace {

class HostServiceManager : public IServiceManager {
public:
    status_t addService(const String16& name, const sp<IBinder>& service, bool) override {
        return ProcessState::self()->publishService(String8(name).string(), service);
    }
    sp<IBinder> checkService(const String16& name) const override {
        return ProcessState::self()->connectToService(String8(name).string());
    }
    // Does not wait for a service to appear: one try, as in checkService().
    sp<IBinder> getService(const String16& name) const override { return checkService(name); }
};

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    static sp<IServiceManager> gManager = new HostServiceManager();
    return gManager;
}

}  // namespace android
