// The host binder's server: listeners, connections and the binder threads (wire in Wire.h).

#define LOG_TAG "ZuDiagnoseService"

#include "SocketServer.h"

#include <binder/IPCThreadState.h>
#include <binder/Parcel.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>

#include <algorithm>

#include "Wire.h"

namespace android {

namespace {

using std::chrono::steady_clock;

// Connections accepted per wake-up of a listener, so one listener cannot hog a thread.
constexpr int kAcceptBatch = 64;
constexpr int kListenBacklog = 128;
// Threads waiting in epoll_wait at once: two, so a serial caller's next message finds one
// waiting while the other finishes the last call.
constexpr int kMaxWaiting = 2;
// Requests one thread serves from one connection before it goes back to epoll, so a caller
// that never pauses does not hold a thread for ever.
constexpr int kServedInARow = 64;
// A fault that repeats as fast as clients come is logged once per this long.
constexpr auto kRepeatedLogInterval = std::chrono::seconds(5);

void nameThisThread(size_t index) {
    char name[16];
    snprintf(name, sizeof(name), "binder:%d_%zu", getpid(), index + 1);
    pthread_setname_np(pthread_self(), name);
}

// fchmodat2(2), Linux 6.6: the one call that changes the mode of what an O_PATH descriptor
// names (fchmod(2) refuses such a descriptor). Its number is the same on every architecture.
constexpr long kFchmodat2 = 452;

// Changes the mode of the socket file |name| in |dirFd| through a descriptor of that file
// itself, never of what a link planted at the name leads to; |*st| its status.
int chmodSocketFile(int dirFd, const std::string& name, mode_t mode, struct stat* st) {
    base::unique_fd file(openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file < 0 || fstat(file, st) != 0) return -1;
    if (!S_ISSOCK(st->st_mode)) {
        errno = ENOTSOCK;
        return -1;
    }
    if (syscall(kFchmodat2, file.get(), "", mode, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOSYS) return -1;
    // An older kernel (or qemu-user): the descriptor's own entry in /proc, a link that leads to
    // the very file it was opened on, whatever has happened to the name since.
    return chmod(("/proc/self/fd/" + std::to_string(file.get())).c_str(), mode);
}

// Binds a fresh listening socket under a temporary name in the socket folder |dirFd| (the host
// path of the socket: |path|), gives it mode 0660 and renames it into place, so no client ever
// sees it with looser permissions. Every step works inside the folder's descriptor, so a link
// at R/dev/socket leads none of them elsewhere. -1 on failure; |*st| the socket file's status.
int bindListener(int dirFd, const std::string& path, const std::string& name, struct stat* st) {
    const std::string temporaryName = name + ".new" + std::to_string(getpid());
    const std::string temporary = path + ".new" + std::to_string(getpid());
    // bind(2) takes a path: the folder's descriptor is reached through /proc.
    const std::string target = "/proc/self/fd/" + std::to_string(dirFd) + "/" + temporaryName;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ALOGE("%s: socket failed: %s", "publish", strerror(errno));
        return -1;
    }
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, target.c_str(), target.size() + 1);
    unlinkat(dirFd, temporaryName.c_str(), 0);
    const char* failed = nullptr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        failed = "bind";
    } else if (chmodSocketFile(dirFd, temporaryName, 0660, st) < 0) {
        failed = "chmod";
    } else if (listen(fd, kListenBacklog) < 0) {
        failed = "listen";
    } else if (renameat(dirFd, temporaryName.c_str(), dirFd, name.c_str()) < 0) {
        failed = "rename";
    }
    if (failed != nullptr) {
        ALOGE("%s: %s %s failed: %s", "publish", failed, temporary.c_str(), strerror(errno));
        unlinkat(dirFd, temporaryName.c_str(), 0);
        close(fd);
        return -1;
    }
    return fd;
}

// True when a client waits in |listenerFd|'s backlog (or is blocked in connect behind it).
bool hasWaitingClient(int listenerFd) {
    pollfd entry = {listenerFd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

long long millisecondsBetween(steady_clock::time_point from, steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

ssize_t sendReply(int fd, status_t status, const Parcel* reply) {
    wire::ReplyHeader header = {status};
    iovec parts[2] = {{&header, sizeof(header)}, {nullptr, 0}};
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 1;
    if (status == NO_ERROR && reply->dataSize() > 0) {
        parts[1] = {const_cast<uint8_t*>(reply->data()), reply->dataSize()};
        message.msg_iovlen = 2;
    }
    ssize_t sent;
    do {
        sent = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// The call that adds a published listener to the epoll set; a test may make it fail.
SocketServer::WatchCall gListenerWatch = ::epoll_ctl;

}  // namespace

SocketServer::SocketServer(const SocketServerLimits& limits)
    : mLimits(limits),
      mAcceptFailures(ANDROID_LOG_ERROR, LOG_TAG, "binder: accept failed", kRepeatedLogInterval),
      mEvictions(ANDROID_LOG_WARN, LOG_TAG, "binder: silent connection closed",
                 kRepeatedLogInterval) {
    mEpollFd = epoll_create1(EPOLL_CLOEXEC);
    mStopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    LOG_ALWAYS_FATAL_IF(mEpollFd < 0 || mStopFd < 0 || mTimerFd < 0,
                        "binder server set-up failed: %s", strerror(errno));
    // Level-triggered and never re-armed: once stop() writes it, every thread sees it.
    mStopSource.kind = Source::kStop;
    mStopSource.fd = mStopFd;
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.ptr = &mStopSource;
    LOG_ALWAYS_FATAL_IF(epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mStopFd, &event) < 0,
                        "binder server set-up failed: epoll_ctl of the stop event: %s",
                        strerror(errno));
    mTimerSource.kind = Source::kTimer;
    mTimerSource.fd = mTimerFd;
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &mTimerSource;
    LOG_ALWAYS_FATAL_IF(epoll_ctl(mEpollFd, EPOLL_CTL_ADD, mTimerFd, &event) < 0,
                        "binder server set-up failed: epoll_ctl of the retry timer: %s",
                        strerror(errno));
}

void SocketServer::setListenerWatchForTest(WatchCall watch) {
    gListenerWatch = watch != nullptr ? watch : ::epoll_ctl;
}

SocketServer::~SocketServer() {
    stop();
    close(mTimerFd);
    close(mStopFd);
    close(mEpollFd);
}

status_t SocketServer::publish(const std::string& name, const sp<IBinder>& binder) {
    if (!wire::isValidServiceName(name) || binder == nullptr) return BAD_VALUE;
    if (mStopping.load()) return INVALID_OPERATION;
    std::string path = wire::socketPath(name);
    // The socket folder, made and reached without a link below the device root: the bind,
    // rename and removal all work inside it.
    std::string failedFolder;
    base::unique_fd dirFd(makeFolderBelowRoot(devicePath("/dev/socket"), 0755, &failedFolder));
    if (dirFd < 0) {
        ALOGE("%s: mkdir %s failed: %s", "publish", failedFolder.c_str(), strerror(errno));
        return UNKNOWN_ERROR;
    }
    int probe = wire::connectTo(path, 1000);
    // A connect that times out has found a live server whose clients fill its backlog.
    if (probe >= 0 || errno == EAGAIN) {
        if (probe >= 0) close(probe);
        ALOGE("%s: %s is served already", "publish", path.c_str());
        return ALREADY_EXISTS;
    }
    struct stat st = {};
    int fd = bindListener(dirFd, path, name, &st);
    if (fd < 0) return UNKNOWN_ERROR;

    auto listener = std::make_unique<Listener>();
    listener->kind = Source::kListener;
    listener->fd = fd;
    listener->binder = binder;
    listener->path = path;
    listener->name = name;
    // Which socket file is ours, so stop() removes it and never a successor's.
    listener->dev = st.st_dev;
    listener->ino = st.st_ino;
    Listener* raw = listener.get();
    std::lock_guard<std::mutex> lock(mLock);
    // Watched before any thread can see it, and under mLock so stop() finds it or never will.
    epoll_event event = {};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = raw;
    if (gListenerWatch(mEpollFd, EPOLL_CTL_ADD, fd, &event) < 0) {
        ALOGE("%s: epoll_ctl %s failed: %s", "publish", path.c_str(), strerror(errno));
        unlinkat(dirFd, name.c_str(), 0);
        close(fd);
        return UNKNOWN_ERROR;
    }
    listener->dirFd = std::move(dirFd);
    mListeners.push_back(std::move(listener));
    return NO_ERROR;
}

status_t SocketServer::start(size_t threads) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mThreads.empty() || mStopping.load()) return INVALID_OPERATION;
    for (size_t i = 0; i < threads; ++i) {
        mThreads.emplace_back([this, i] {
            nameThisThread(i);
            threadLoop();
        });
    }
    return NO_ERROR;
}

void SocketServer::stop() {
    if (mStopping.exchange(true)) return;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // New clients find no socket; only our own file is removed, never a successor's.
        for (auto& listener : mListeners) {
            struct stat st = {};
            const char* name = listener->name.c_str();
            if (fstatat(listener->dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_dev == listener->dev && st.st_ino == listener->ino) {
                unlinkat(listener->dirFd, name, 0);
            }
        }
        threads.swap(mThreads);
    }
    uint64_t one = 1;
    ssize_t ignored = write(mStopFd, &one, sizeof(one));
    (void)ignored;
    for (std::thread& thread : threads) thread.join();

    std::lock_guard<std::mutex> lock(mLock);
    for (auto& listener : mListeners) close(listener->fd);
    mListeners.clear();
    for (auto& entry : mClients) close(entry.first->fd);
    mClients.clear();
}

void SocketServer::becomeWaiter(IdleThread* self) {
    std::unique_lock<std::mutex> lock(mPoolLock);
    if (mWaiting < kMaxWaiting) {
        ++mWaiting;
        return;
    }
    self->promoted = false;
    mIdleThreads.push_back(self);
    self->turn.wait(lock, [self] { return self->promoted; });
}

void SocketServer::leaveWaiting() {
    std::lock_guard<std::mutex> lock(mPoolLock);
    if (--mWaiting > 0 || mIdleThreads.empty()) return;
    // Counted as waiting at once, so a thread ending its call does not wait beside it.
    IdleThread* next = mIdleThreads.back();
    mIdleThreads.pop_back();
    ++mWaiting;
    next->promoted = true;
    next->turn.notify_one();
}

void SocketServer::threadLoop() {
    IdleThread self;
    for (;;) {
        becomeWaiter(&self);
        epoll_event event;
        int ready = epoll_wait(mEpollFd, &event, 1, -1);
        // Before the event is served, so a message that comes meanwhile finds a thread waiting.
        // After stop began each thread hands on before it returns, so every thread gets to see
        // the stop event.
        leaveWaiting();
        if (ready < 0) {
            if (errno == EINTR) continue;
            ALOGE("%s: epoll_wait failed: %s", "binder", strerror(errno));
            return;
        }
        if (ready == 0) continue;
        Source* source = static_cast<Source*>(event.data.ptr);
        { std::lock_guard<std::mutex> handedOver(source->armLock); }
        // A source taken here after stop began stays disarmed; stop() closes it.
        if (source->kind == Source::kStop || mStopping.load()) return;
        if (source->kind == Source::kTimer) {
            onTimer();
        } else if (source->kind == Source::kListener) {
            if (acceptAll(static_cast<Listener*>(source))) rearm(source);
        } else {
            Connection* connection = static_cast<Connection*>(source);
            Served served = claim(connection) ? serveWhileReady(connection) : Served::kClose;
            if (served == Served::kClose) {
                closeConnection(connection);
            } else {
                rearmConnection(connection, served);
            }
        }
    }
}

void SocketServer::onTimer() {
    uint64_t expirations;
    ssize_t ignored = read(mTimerFd, &expirations, sizeof(expirations));
    (void)ignored;
    std::vector<Listener*> unparked;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mTimerDeadline = steady_clock::time_point::max();
        // Each one tries again and parks itself anew when it still cannot accept.
        unparked = unparkAllLocked();
    }
    rearm(&mTimerSource);
    for (Listener* listener : unparked) rearm(listener);
}

void SocketServer::rearm(Source* source) {
    epoll_event event = {};
    event.events = EPOLLIN | EPOLLONESHOT;
    if (source->kind == Source::kConnection) event.events |= EPOLLRDHUP;
    event.data.ptr = source;
    int fd = source->fd;
    std::lock_guard<std::mutex> handingOver(source->armLock);
    if (epoll_ctl(mEpollFd, EPOLL_CTL_MOD, fd, &event) < 0) {
        ALOGE("%s: epoll_ctl fd %d failed: %s", "binder", fd, strerror(errno));
    }
}

bool SocketServer::acceptAll(Listener* listener) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        Room room = makeRoom(listener);
        if (room == Room::kParked) return false;
        // Armed again, the listener wakes a thread when a client comes.
        if (room == Room::kNobodyWaits) return true;
        int fd = accept4(listener->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            // Out of descriptors (EMFILE, ENFILE) or memory: the client stays in the backlog
            // and the listener readable, so re-arming it now would spin. It is parked until a
            // connection closes or the retry time comes, and a silent connection makes room.
            mAcceptFailures.log("%s: accept on %s failed: %s", "binder", listener->path.c_str(),
                                strerror(errno));
            auto now = steady_clock::now();
            std::lock_guard<std::mutex> lock(mLock);
            steady_clock::time_point unused;
            evictOldestSilentLocked(now, &unused);
            parkLocked(listener, now + mLimits.descriptorRetry);
            return false;
        }
        mAcceptFailures.flush();
        ucred peer = {};
        socklen_t length = sizeof(peer);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0) {
            ALOGE("%s: SO_PEERCRED failed: %s", "binder", strerror(errno));
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->kind = Source::kConnection;
        connection->fd = fd;
        connection->binder = listener->binder;
        connection->pid = peer.pid;
        connection->uid = peer.uid;
        Connection* raw = connection.get();
        epoll_event event = {};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.ptr = raw;
        // Added under mLock, so no other thread shuts it down before it is in the set (the
        // thread its first event wakes waits here for the lock). The limit was checked above:
        // each listener is armed for one thread at a time, so it is passed by at most one
        // client per further listener.
        std::lock_guard<std::mutex> lock(mLock);
        raw->lastActive = steady_clock::now();
        mClients.emplace(raw, std::move(connection));
        if (epoll_ctl(mEpollFd, EPOLL_CTL_ADD, fd, &event) < 0) {
            ALOGE("%s: epoll_ctl for the client of pid %d failed: %s", "binder", peer.pid,
                  strerror(errno));
            close(fd);
            mClients.erase(raw);
        }
    }
    return true;
}

SocketServer::Room SocketServer::makeRoom(Listener* listener) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mClients.size() - mEvicting < mLimits.maxClients) return Room::kFree;
    if (!hasWaitingClient(listener->fd)) return Room::kNobodyWaits;
    auto now = steady_clock::now();
    steady_clock::time_point nextChance;
    // The shut-down connection's place counts as free at once; its thread closes it shortly.
    if (evictOldestSilentLocked(now, &nextChance)) return Room::kFree;
    parkLocked(listener, nextChance);
    return Room::kParked;
}

bool SocketServer::evictOldestSilentLocked(steady_clock::time_point now,
                                           steady_clock::time_point* nextChance) {
    Connection* oldest = nullptr;
    for (auto& entry : mClients) {
        Connection* connection = entry.first;
        if (connection->serving || connection->evicted) continue;
        if (oldest == nullptr || connection->lastActive < oldest->lastActive) oldest = connection;
    }
    // A connection being served now is silent from its re-arming on, at the earliest.
    *nextChance = (oldest != nullptr ? oldest->lastActive : now) + mLimits.idleLimit;
    if (oldest == nullptr || *nextChance > now) return false;
    oldest->evicted = true;
    ++mEvicting;
    // The peer sees a hang-up, and the connection's own event wakes the thread that closes it:
    // only the thread holding a connection's event may close it.
    shutdown(oldest->fd, SHUT_RDWR);
    mEvictions.log("%s: closed the connection of pid %d, silent for %lld ms while others wait",
                   "binder", oldest->pid, millisecondsBetween(oldest->lastActive, now));
    return true;
}

void SocketServer::parkLocked(Listener* listener, steady_clock::time_point retry) {
    listener->parked = true;
    scheduleTimerLocked(retry);
}

void SocketServer::scheduleTimerLocked(steady_clock::time_point when) {
    if (when >= mTimerDeadline) return;
    mTimerDeadline = when;
    // steady_clock is CLOCK_MONOTONIC; a time already past fires at once (zero would disarm).
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    long long nanoseconds = std::max<long long>(sinceEpoch.count(), 1);
    itimerspec spec = {};
    spec.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    if (timerfd_settime(mTimerFd, TFD_TIMER_ABSTIME, &spec, nullptr) < 0) {
        ALOGE("%s: timerfd_settime failed: %s", "binder", strerror(errno));
    }
}

std::vector<SocketServer::Listener*> SocketServer::unparkAllLocked() {
    std::vector<Listener*> unparked;
    for (auto& listener : mListeners) {
        if (listener->parked) {
            listener->parked = false;
            unparked.push_back(listener.get());
        }
    }
    return unparked;
}

bool SocketServer::claim(Connection* connection) {
    std::lock_guard<std::mutex> lock(mLock);
    if (connection->evicted) return false;
    connection->serving = true;
    return true;
}

void SocketServer::rearmConnection(Connection* connection, Served served) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        connection->serving = false;
        if (served == Served::kMessage) connection->lastActive = steady_clock::now();
    }
    rearm(connection);
}

SocketServer::Served SocketServer::serveOne(Connection* connection) {
    uint8_t* buffer = wire::threadBuffer();
    // Descriptors a request carries are the transaction's: closed once it returns.
    std::vector<android::base::unique_fd> fds;
    ssize_t received =
        wire::receiveMessage(connection->fd, buffer, wire::kMaxMessage, MSG_DONTWAIT, &fds);
    if (received < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? Served::kNothing : Served::kClose;
    }
    // The peer hung up (an empty message reads the same and closes the connection too).
    if (received == 0) return Served::kClose;

    size_t size = static_cast<size_t>(received);
    status_t status;
    Parcel reply;
    if (size > wire::kMaxMessage) {
        ALOGW("%s: message of %zu bytes from pid %d refused: the limit is %zu", "binder", size,
              connection->pid, wire::kMaxMessage);
        status = FAILED_TRANSACTION;
    } else if (size < sizeof(wire::RequestHeader)) {
        ALOGW("%s: message of %zu bytes from pid %d refused: truncated header", "binder", size,
              connection->pid);
        status = NOT_ENOUGH_DATA;
    } else {
        wire::RequestHeader header;
        memcpy(&header, buffer, sizeof(header));
        Parcel data;
        data.setData(buffer + sizeof(header), size - sizeof(header));
        std::vector<int> raw;
        for (const android::base::unique_fd& fd : fds) raw.push_back(fd.get());
        data.setFileDescriptors(std::move(raw));
        IPCThreadState* self = IPCThreadState::self();
        self->setCallingIdentity(connection->pid, connection->uid);
        status = connection->binder->transact(header.code, data, &reply, header.flags);
        self->clearCallingIdentity();
    }
    if (sendReply(connection->fd, status, &reply) < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            ALOGW("%s: client pid %d does not read its replies: connection closed", "binder",
                  connection->pid);
        }
        return Served::kClose;
    }
    return Served::kMessage;
}

SocketServer::Served SocketServer::serveWhileReady(Connection* connection) {
    Served served = serveOne(connection);
    // A caller's next request often comes while its reply is still being sent: it is taken here,
    // by a thread already running, with no round through epoll and no other thread woken. The
    // connection is disarmed meanwhile, so no other thread can take it.
    for (int i = 1; i < kServedInARow && served == Served::kMessage && !mStopping.load(); ++i) {
        Served next = serveOne(connection);
        if (next == Served::kNothing) break;
        served = next;
    }
    return served;
}

void SocketServer::closeConnection(Connection* connection) {
    std::vector<Listener*> unparked;
    {
        // Under mLock, so no eviction ever shuts down a number already closed and reused.
        std::lock_guard<std::mutex> lock(mLock);
        epoll_ctl(mEpollFd, EPOLL_CTL_DEL, connection->fd, nullptr);
        close(connection->fd);
        if (connection->evicted) --mEvicting;
        mClients.erase(connection);
        unparked = unparkAllLocked();
    }
    // A place is free: the waiting clients are accepted again. After stop began the listeners
    // stay as they are; stop() closes them.
    if (mStopping.load()) return;
    for (Listener* listener : unparked) rearm(listener);
}

}  // namespace android
