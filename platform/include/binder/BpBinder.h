// Host stand-in for libbinder's BpBinder: the client's handle on a service in another process.
//
// Each transaction is one message on a connection to the service's socket and blocks until the
// reply comes. Several threads may transact at once: each takes an idle connection of its own
// (opening a new one when none is idle), so calls from one process run side by side as they
// do on a device.
#pragma once

#include <binder/IBinder.h>

#include <mutex>
#include <string>
#include <vector>

namespace android {

class BpBinder : public IBinder {
public:
    // |firstFd|, when not -1, is an already connected socket to |path| that the proxy adopts.
    // |timeoutMs| > 0 bounds every connect, send and receive.
    BpBinder(const std::string& path, int firstFd, int timeoutMs);

    const String16& getInterfaceDescriptor() const override;
    // Sends DUMP_TRANSACTION with |fd| passed to the service and |args|; returns when the
    // service has written its dump (and closed its copy of |fd|). Any thread.
    status_t dump(int fd, const Vector<String16>& args) override;
    // NO_ERROR with the reply filled, the callee's error, or the transport's: DEAD_OBJECT
    // (no service, connection lost), TIMED_OUT, FAILED_TRANSACTION (message too large or a
    // malformed reply). Any thread.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags = 0) override;

    const std::string& socketPath() const { return mPath; }

protected:
    ~BpBinder() override;

private:
    // An idle connection (|*reused| true) or a new one; -1 when none can be made.
    int takeConnection(bool* reused);
    void giveBack(int fd);

    const std::string mPath;  // immutable
    const int mTimeoutMs;     // immutable
    std::mutex mLock;
    std::vector<int> mIdle;  // guarded by mLock; connected sockets no call is using
};

}  // namespace android
