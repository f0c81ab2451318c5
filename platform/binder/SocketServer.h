// The serving side of the host binder: published services' listening sockets and every
// client connection, served by a pool of binder threads over one epoll set.
//
// Each source (listener, connection) is armed one-shot, so exactly one binder thread handles
// it at a time: the transactions of one connection run in order, those of different
// connections side by side. A thread never blocks on a client: it reads only a message that is
// there and sends its reply without waiting, dropping a client that does not read its replies.
#pragma once

#include <binder/IBinder.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace android {

class SocketServer {
public:
    SocketServer();
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Listens on R/dev/socket/|name| (mode 0660) for |binder|. ALREADY_EXISTS when a live
    // server answers there already; BAD_VALUE for a name that is not a plain word; the failing
    // call's error otherwise (logged). Any thread.
    status_t publish(const std::string& name, const sp<IBinder>& binder);
    // Starts |threads| binder threads; once.
    status_t start(size_t threads);
    // Stops taking calls: removes the socket files, lets each thread finish the transaction it
    // is running, joins the threads and closes every connection. Idempotent.
    void stop();

private:
    struct Source {
        enum Kind { kStop, kListener, kConnection } kind;
        int fd;
        // Held while the source is re-armed and taken once by the thread that gets its next
        // event, so that thread sees everything the previous one did, even while the previous
        // one is still returning from epoll_ctl.
        std::mutex armLock;
    };
    struct Listener : Source {
        sp<IBinder> binder;
        std::string path;
        dev_t dev;
        ino_t ino;
        // guarded by mLock; set while the connection limit is reached: the listener is left
        // disarmed, so new clients wait in its backlog until a connection closes.
        bool parked = false;
    };
    struct Connection : Source {
        sp<IBinder> binder;
        pid_t pid;
        uid_t uid;
    };

    void threadLoop();
    // Accepts what is waiting; false when the listener was parked and must not be re-armed.
    bool acceptAll(Listener* listener);
    // Serves the one message waiting on |connection|; false when the connection must close.
    bool serveOne(Connection* connection);
    void closeConnection(Connection* connection);
    void rearm(Source* source);

    int mEpollFd;        // immutable
    int mStopFd;         // immutable; an eventfd, readable once stop() begins
    Source mStopSource;  // immutable after construction; mStopFd's entry in the epoll set
    std::atomic<bool> mStopping{false};
    std::mutex mLock;
    std::vector<std::unique_ptr<Listener>> mListeners;                      // guarded by mLock
    std::unordered_map<Connection*, std::unique_ptr<Connection>> mClients;  // guarded by mLock
    std::vector<std::thread> mThreads;                                      // guarded by mLock
};

}  // namespace android
