// The serving side of the host binder: published services' listening sockets and every
// client connection, served by a pool of binder threads over one epoll set.
//
// Each source (listener, connection) is armed one-shot, so exactly one binder thread handles
// it at a time: the transactions of one connection run in order, those of different
// connections side by side. A thread never blocks on a client: it reads only a message that is
// there and sends its reply without waiting, dropping a client that does not read its replies.
//
// At most two threads at a time wait in epoll_wait; the others that are idle wait on a stack.
// A thread that takes an event when no other thread is left waiting first hands the wait on
// to the idle thread that ran most recently, then serves the event. So serial calls go to the
// two threads that are warm, with no hand-off at all, not round the pool through cold ones;
// and calls that arrive together still run at once, each on a thread of its own.
//
// No client can shut the others out. At the connection limit, or out of descriptors, a listener
// with clients waiting is parked (left disarmed, so it cannot spin while it stays readable)
// until a connection closes or a retry time comes; meanwhile the connection that has been
// silent longest is closed once it has been silent for the idle limit, so the waiting clients
// get its place. Silent connections cost nothing while nobody waits.
#pragma once

#include <android-base/unique_fd.h>
#include <binder/IBinder.h>
#include <sys/epoll.h>
#include <sys/types.h>
#include <zuhost/RateLimitedLog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace android {

struct SocketServerLimits {
    // Connections kept at once, so descriptors do not run out; further clients wait in the
    // listener's backlog (or in connect) for a place, as binder callers wait for a thread.
    size_t maxClients = 512;
    // A connection silent this long is closed, oldest first, when other clients wait.
    std::chrono::milliseconds idleLimit{1000};
    // Out of descriptors, accepting is tried again this much later (or once a connection
    // closes).
    std::chrono::milliseconds descriptorRetry{100};
};

class SocketServer {
public:
    SocketServer() : SocketServer(SocketServerLimits()) {}
    explicit SocketServer(const SocketServerLimits& limits);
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

    // Test seam: the call that adds a published listener to the epoll set (epoll_ctl, or the
    // real call again for null). A failing one makes publish fail as a real failure would.
    using WatchCall = int (*)(int epollFd, int op, int fd, ::epoll_event* event);
    static void setListenerWatchForTest(WatchCall watch);

private:
    struct Source {
        enum Kind { kStop, kTimer, kListener, kConnection } kind;
        int fd;
        // Held while the source is re-armed and taken once by the thread that gets its next
        // event, so that thread sees everything the previous one did, even while the previous
        // one is still returning from epoll_ctl.
        std::mutex armLock;
    };
    struct Listener : Source {
        sp<IBinder> binder;
        std::string path;
        // The socket's name in the socket folder, and that folder, reached without links.
        std::string name;
        android::base::unique_fd dirFd;
        dev_t dev;
        ino_t ino;
        // guarded by mLock; set while clients wait and none can be accepted: the listener is
        // left disarmed until a connection closes or the timer fires.
        bool parked = false;
    };
    struct Connection : Source {
        sp<IBinder> binder;
        pid_t pid;
        uid_t uid;
        // guarded by mLock: a thread has taken its event; it is neither armed nor closable by
        // another thread until that thread re-arms or closes it.
        bool serving = false;
        // guarded by mLock: shut down to make room; the thread that takes its event closes it.
        bool evicted = false;
        // guarded by mLock: accepted, or its last message served.
        std::chrono::steady_clock::time_point lastActive;
    };
    // A binder thread waiting for its turn to lead.
    struct IdleThread {
        std::condition_variable turn;
        bool promoted = false;  // guarded by mPoolLock
    };
    enum class Room { kFree, kNobodyWaits, kParked };
    enum class Served { kMessage, kNothing, kClose };

    void threadLoop();
    // Returns when the calling thread may wait in epoll_wait: at once when fewer than two do,
    // else once a thread hands the wait on to it.
    void becomeWaiter(IdleThread* self);
    // Called by a thread that has returned from epoll_wait: when none is left waiting, the
    // most recently idle thread is made a waiter.
    void leaveWaiting();
    void onTimer();
    // Accepts what is waiting; false when the listener was parked and must not be re-armed.
    bool acceptAll(Listener* listener);
    // Whether |listener| may accept one more client now; parks it when it may not.
    Room makeRoom(Listener* listener);
    // Shuts the longest silent connection down when it has been silent for the idle limit;
    // otherwise sets |nextChance| to when one could be.
    bool evictOldestSilentLocked(std::chrono::steady_clock::time_point now,
                                 std::chrono::steady_clock::time_point* nextChance);
    void parkLocked(Listener* listener, std::chrono::steady_clock::time_point retry);
    void scheduleTimerLocked(std::chrono::steady_clock::time_point when);
    std::vector<Listener*> unparkAllLocked();
    // False when the connection was shut down to make room before this thread took it.
    bool claim(Connection* connection);
    Served serveOne(Connection* connection);
    // Serves |connection|'s requests as long as one is waiting, up to a bound.
    Served serveWhileReady(Connection* connection);
    void rearmConnection(Connection* connection, Served served);
    void closeConnection(Connection* connection);
    void rearm(Source* source);

    const SocketServerLimits mLimits;  // immutable
    int mEpollFd;                      // immutable
    int mStopFd;                       // immutable; an eventfd, readable once stop() begins
    int mTimerFd;                      // immutable; a timerfd that un-parks the listeners
    Source mStopSource;   // immutable after construction; mStopFd's entry in the epoll set
    Source mTimerSource;  // immutable after construction; mTimerFd's entry, armed one-shot
    std::atomic<bool> mStopping{false};
    RateLimitedLog mAcceptFailures;
    RateLimitedLog mEvictions;
    std::mutex mLock;
    std::vector<std::unique_ptr<Listener>> mListeners;                      // guarded by mLock
    std::unordered_map<Connection*, std::unique_ptr<Connection>> mClients;  // guarded by mLock
    size_t mEvicting = 0;  // guarded by mLock; connections of mClients shut down, not yet closed
    // guarded by mLock; when the timer fires next, max() when it is not set
    std::chrono::steady_clock::time_point mTimerDeadline =
        std::chrono::steady_clock::time_point::max();
    std::vector<std::thread> mThreads;  // guarded by mLock
    std::mutex mPoolLock;               // the hand-off of the wait; never held while serving
    int mWaiting = 0;                   // guarded by mPoolLock; threads in or bound for epoll_wait
    // guarded by mPoolLock; the idle threads, the one idle since least long at the back
    std::vector<IdleThread*> mIdleThreads;
};

}  // namespace android
