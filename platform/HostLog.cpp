// The host log store: one ring per log buffer under R/dev/log, one line per entry in the form
// zuhost/LogStoreLine.h describes (tools/logcat reads it back). Each line is built on the stack
// and written with a single write(2) to an O_APPEND descriptor, so concurrent writers
// (threads, forked children, other processes) never interleave within a line, and no lock is
// taken that a fork could leave held: a child forked while another thread was logging can
// still log. The one exception is the echo to standard error, see gFormatLock.
//
// A line costs one write(2) and no other system call: the pid, uid and tid are kept
// (zuhost/ProcessIdentity.h), the time comes from the vDSO, and whether the current file is
// full or was rotated by another writer is read from the state the writers share
// (LogRingState.h), not asked of the file system.
//
// A ring of size S is two files, <buffer> (the current one) and <buffer>.1 (the one before),
// each held to about S/2, so the oldest lines go first, a half at a time. The writer that
// finds the current file full renames it to <buffer>.1; every writer notices that the file
// its descriptor holds is no longer the one named <buffer> (another inode) and reopens the
// name onto the same descriptor number. Renames are serialised across threads and processes
// by RotationClaim, which no forked child can inherit or wait for in vain. The store is read
// back by tools/logcat, <buffer>.1 first.

#include <android/log.h>
#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <log/logprint.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/HostLog.h>
#include <zuhost/LogBufferSize.h>
#include <zuhost/LogStoreLine.h>
#include <zuhost/ProcessIdentity.h>

#include <atomic>
#include <mutex>
#include <string>

#include "LogRingState.h"
#include "SharedMapping.h"

namespace android {

namespace {

constexpr const char* kBufferNames[] = {"main", "radio", "events", "system", "crash"};
constexpr size_t kLineMax = 8192;
constexpr int kReopenAttempts = 3;

std::atomic<int> gBufferFds[5] = {-1, -1, -1, -1, -1};
std::atomic<size_t> gBufferHalves[5] = {};  // when the current file would pass it, it rotates
std::atomic<int> gLogDirFd{-1};             // R/dev/log
std::atomic<pid_t> gRotatingPid{0};         // see RotationClaim
std::atomic<LogRingState*> gRing{nullptr};  // the store's shared state; null: stat every line
// The rotation of each buffer that this process's descriptor belongs to.
std::atomic<uint64_t> gSeenRotations[5] = {};
constexpr char kRotationLock[] = "rotation.lock";
std::atomic<bool> gAlsoStderr{false};
AndroidLogFormat* gStderrFormat = nullptr;  // written once before the logger is installed

// The echo's formatting calls localtime_r, which takes the C library's time-zone lock, and
// fork(2) does not reset that lock: a child forked while another thread held it would hang at
// its first echoed line. So the formatting runs under this lock, which is held across fork.
// It is registered when the library is loaded, before any other fork handler of ours: prepare
// handlers run in the reverse order of registration, so a forking thread takes it last, after
// locks (such as the property cache's) under which a thread may log and so wait for it.
std::mutex gFormatLock;
void lockFormatBeforeFork() { gFormatLock.lock(); }
void unlockFormatAfterFork() { gFormatLock.unlock(); }
[[maybe_unused]] const int gFormatForkHandlers =
    pthread_atfork(lockFormatBeforeFork, unlockFormatAfterFork, unlockFormatAfterFork);

int bufferIndex(int bufferId) {
    if (bufferId == LOG_ID_DEFAULT) return LOG_ID_MAIN;
    if (bufferId >= LOG_ID_MAIN && bufferId <= LOG_ID_CRASH) return bufferId;
    return LOG_ID_MAIN;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the current file of buffer |id| (never through a link, never blocking on a FIFO); -1
// when it cannot be opened or is not a regular file (errno says why).
int openCurrentFile(int dirFd, int id) {
    return openRegularAt(dirFd, kBufferNames[id], O_WRONLY | O_APPEND | O_CREAT, 0644);
}

// Points descriptor |fd| at the file now named <buffer>: the number stays, so a thread writing
// to it at this moment writes to the old file or the new one, never to a closed descriptor.
// Another thread of this process may reopen at the same time with a file it opened before a
// rotation; so the result is checked, and made again when it is not the current file.
bool reopenCurrentFile(int dirFd, int id, int fd) {
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        int fresh = openCurrentFile(dirFd, id);
        if (fresh < 0) return false;
        bool moved = dup3(fresh, fd, O_CLOEXEC) >= 0;
        close(fresh);
        if (!moved) return false;
        struct stat mine, current;
        if (fstat(fd, &mine) == 0 &&
            fstatat(dirFd, kBufferNames[id], &current, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(mine, current)) {
            break;
        }
    }
    return true;
}

// Opens R/dev/log/rotation.lock, a regular file of the store's own: whatever else stands at
// its name (a link, a FIFO) is removed, never followed. Only its owner may open it (mode 0600,
// set on the descriptor when an older store left it readable), since anyone who can open it
// can hold its lock and stall every rotation. Another user's file is left alone and not used.
// -1 when it cannot be had.
int openRotationLock(int dirFd) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = openat(dirFd, kRotationLock,
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (st.st_uid == geteuid() && ((st.st_mode & 077) == 0 || fchmod(fd, 0600) == 0)) {
                return fd;
            }
            close(fd);
            return -1;
        }
        // Another user's file this one may not open stays too.
        if (fd < 0 && errno == EACCES) return -1;
        if (fd >= 0) close(fd);
        if (unlinkat(dirFd, kRotationLock, 0) != 0) unlinkat(dirFd, kRotationLock, AT_REMOVEDIR);
    }
    return -1;
}

// Takes the right to rotate: one thread of one process at a time. Between threads it is
// gRotatingPid, claimed with a compare-and-swap; a pid other than this process's own is a
// claim a forked child inherited from its parent, and is free. Between processes it is a
// POSIX record lock on R/dev/log/rotation.lock, which belongs to the process: a child never
// inherits it, and it goes when its holder ends, so no process ever waits for one that cannot
// release it. A rename takes microseconds; so the wait is short and bounded (a holder that
// stalls longer lets the others write on into the file it is about to rename). Where no lock
// file can be had, the claim between threads alone is taken: the ring keeps its bound.
class RotationClaim {
public:
    explicit RotationClaim(int dirFd) {
        const pid_t self = getpid();
        for (int attempt = 0; attempt < kClaimAttempts && !mHeld; ++attempt) {
            if (attempt > 0) {
                const timespec pause = {0, kClaimPauseNs};
                nanosleep(&pause, nullptr);
            }
            pid_t owner = gRotatingPid.load();
            if (owner == self || !gRotatingPid.compare_exchange_strong(owner, self)) continue;
            if (mLockFd < 0) mLockFd = openRotationLock(dirFd);
            if (mLockFd < 0) {
                mHeld = true;
                break;
            }
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fcntl(mLockFd, F_SETLK, &lock) == 0) {
                mHeld = mLocked = true;
            } else if (errno != EAGAIN && errno != EACCES) {
                mHeld = true;  // the lock itself fails, not another holder
            } else {
                gRotatingPid.store(0);
            }
        }
    }
    ~RotationClaim() {
        if (mLocked) {
            struct flock unlock = {};
            unlock.l_type = F_UNLCK;
            unlock.l_whence = SEEK_SET;
            fcntl(mLockFd, F_SETLK, &unlock);
        }
        if (mHeld) gRotatingPid.store(0);
        if (mLockFd >= 0) close(mLockFd);
    }
    RotationClaim(const RotationClaim&) = delete;
    RotationClaim& operator=(const RotationClaim&) = delete;

    bool held() const { return mHeld; }

private:
    static constexpr int kClaimAttempts = 1000;
    static constexpr long kClaimPauseNs = 50 * 1000;  // at most about 50 ms in all
    int mLockFd = -1;
    bool mHeld = false;    // this thread may rotate
    bool mLocked = false;  // and holds the record lock
};

// Renames the full current file |mine| to <buffer>.1 when it still is the current one; true
// when |fd| must be reopened, false when it is still the file to write to.
// With the shared state |ring|, the one whose rename succeeds resets the sum and counts the
// rotation; a sum found ahead of the file is set to the file's size.
bool rotateCurrentFile(int dirFd, int id, int fd, const struct stat& mine, size_t length,
                       LogRingState* ring) {
    RotationClaim claim(dirFd);
    if (!claim.held()) return false;
    struct stat current;
    if (fstatat(dirFd, kBufferNames[id], &current, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(current, mine)) {
        return true;  // another writer rotated it while this one waited
    }
    if (static_cast<size_t>(current.st_size) + length <= gBufferHalves[id].load()) {
        if (ring != nullptr) ring->bytes[id].store(static_cast<uint64_t>(current.st_size) + length);
        return false;
    }
    char previous[32];
    snprintf(previous, sizeof(previous), "%s.1", kBufferNames[id]);
    if (renameat(dirFd, kBufferNames[id], dirFd, previous) == 0) {
        if (ring != nullptr) {
            ring->bytes[id].store(0);
            ring->rotations[id].fetch_add(1, std::memory_order_release);
        }
        return true;
    }
    // Where the older half cannot be replaced (a folder stands at its name), the ring still
    // keeps its bound: the full file starts again empty.
    int ignored = ftruncate(fd, 0);
    (void)ignored;
    if (ring != nullptr) ring->bytes[id].store(length);
    return false;
}

// Points |fd| at the current file and notes the rotation it belongs to (read before the
// reopen, so a rotation during it makes the next line reopen again).
bool reopenAndNote(LogRingState* ring, int dirFd, int id, int fd) {
    uint64_t rotations = ring->rotations[id].load(std::memory_order_acquire);
    if (!reopenCurrentFile(dirFd, id, fd)) return false;
    gSeenRotations[id].store(rotations, std::memory_order_relaxed);
    return true;
}

// Appends |line| to buffer |id|'s ring with one write(2); the file is looked at only when the
// shared state says it is full or was rotated.
void appendLineShared(LogRingState* ring, int dirFd, int id, int fd, const char* line,
                      size_t length) {
    // A line that cannot reach the current file is dropped rather than grow one that has
    // left the ring.
    if (ring->rotations[id].load(std::memory_order_acquire) !=
            gSeenRotations[id].load(std::memory_order_relaxed) &&
        !reopenAndNote(ring, dirFd, id, fd)) {
        return;
    }
    uint64_t before = ring->bytes[id].fetch_add(length);
    if (before + length > gBufferHalves[id].load()) {
        struct stat mine;
        if (fstat(fd, &mine) != 0) return;
        if (rotateCurrentFile(dirFd, id, fd, mine, length, ring)) {
            if (!reopenAndNote(ring, dirFd, id, fd)) return;
            ring->bytes[id].fetch_add(length);
        }
    }
    ssize_t ignored = write(fd, line, length);
    (void)ignored;
}

// Appends |line| to buffer |id|'s ring with one write(2).
void appendLine(int id, const char* line, size_t length) {
    int fd = gBufferFds[id].load();
    int dirFd = gLogDirFd.load();
    if (fd < 0 || dirFd < 0) return;
    if (LogRingState* ring = gRing.load(std::memory_order_acquire)) {
        appendLineShared(ring, dirFd, id, fd, line, length);
        // The lock file was shrunk under the mapping (SharedMapping.h): from the next line on,
        // the file is looked at for every line.
        if (mappingBroken(ring)) gRing.store(nullptr, std::memory_order_release);
        return;
    }
    // Without the shared state: the file is looked at for every line.
    struct stat mine, current;
    if (fstat(fd, &mine) != 0) return;
    bool reopen = fstatat(dirFd, kBufferNames[id], &current, AT_SYMLINK_NOFOLLOW) != 0 ||
                  !sameFile(current, mine);
    if (!reopen && static_cast<size_t>(current.st_size) + length > gBufferHalves[id].load()) {
        reopen = rotateCurrentFile(dirFd, id, fd, mine, length, nullptr);
    }
    if (reopen && !reopenCurrentFile(dirFd, id, fd)) return;
    ssize_t ignored = write(fd, line, length);
    (void)ignored;
}

void writeToStderr(const __android_logger_data* data, const char* message, timespec now, pid_t pid,
                   pid_t tid) {
    AndroidLogEntry entry = {};
    entry.tv_sec = now.tv_sec;
    entry.tv_nsec = now.tv_nsec;
    entry.priority = static_cast<android_LogPriority>(data->priority);
    entry.pid = pid;
    entry.tid = tid;
    entry.tag = data->tag != nullptr ? data->tag : "";
    entry.tagLen = strlen(entry.tag);
    entry.message = message;
    entry.messageLen = strlen(message);
    char buffer[1024];
    size_t length = 0;
    char* line;
    {
        std::lock_guard<std::mutex> lock(gFormatLock);
        line = android_log_formatLogLine(gStderrFormat, buffer, sizeof(buffer), &entry, &length);
    }
    if (line == nullptr) return;
    ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;
    if (line != buffer) free(line);
}

void hostLogger(const __android_logger_data* data, const char* message) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    pid_t pid = processId();
    pid_t tid = threadId();
    int fd = gBufferFds[bufferIndex(data->buffer_id)].load();
    if (fd >= 0) {
        char line[kLineMax];
        size_t length =
            formatStoreLine(line, sizeof(line), now, pid, tid, static_cast<uint32_t>(processUid()),
                            data->priority, data->tag != nullptr ? data->tag : "", message);
        appendLine(bufferIndex(data->buffer_id), line, length);
    }
    if (gAlsoStderr.load() && gStderrFormat != nullptr) {
        writeToStderr(data, message, now, pid, tid);
    }
}

}  // namespace

std::string hostLogFile(const std::string& buffer) {
    for (const char* name : kBufferNames) {
        if (buffer == name) return devicePath("/dev/log/") + name;
    }
    return "";
}

std::string previousHostLogFile(const std::string& buffer) {
    std::string current = hostLogFile(buffer);
    return current.empty() ? current : current + ".1";
}

void installHostLogSink(bool alsoStderr) {
    std::string dir = devicePath("/dev/log");
    // Sizes first: the property store may log, and its lines must find the sink as it was.
    for (int id = LOG_ID_MAIN; id <= LOG_ID_CRASH; ++id) {
        gBufferHalves[id].store(logBufferSize(kBufferNames[id]) / 2);
    }
    // Made and reached without a link below the device root: a linked R/dev or R/dev/log would
    // have every line written, and files rotated, in another tree.
    int dirFd = makeFolderBelowRoot(dir, 0755);
    if (dirFd < 0) fprintf(stderr, "log store %s: %s\n", dir.c_str(), strerror(errno));
    for (int id = LOG_ID_MAIN; id <= LOG_ID_CRASH; ++id) {
        int fd = dirFd >= 0 ? openCurrentFile(dirFd, id) : -1;
        if (dirFd >= 0 && fd < 0) {
            fprintf(stderr, "log store %s: %s\n", hostLogFile(kBufferNames[id]).c_str(),
                    errno == kWrongKindErrno ? "not a regular file" : strerror(errno));
        }
        int old = gBufferFds[id].exchange(fd);
        if (old >= 0) close(old);
    }
    // The shared state, with each buffer's sum at least the size its current file has now (a
    // store that was written before without it, or a fresh state).
    LogRingState* ring = dirFd >= 0 ? mapLogRingState(dirFd, kRotationLock) : nullptr;
    for (int id = LOG_ID_MAIN; id <= LOG_ID_CRASH && ring != nullptr; ++id) {
        gSeenRotations[id].store(ring->rotations[id].load());
        struct stat st;
        int fd = gBufferFds[id].load();
        if (fd < 0 || fstat(fd, &st) != 0) continue;
        uint64_t size = static_cast<uint64_t>(st.st_size);
        uint64_t sum = ring->bytes[id].load();
        while (sum < size && !ring->bytes[id].compare_exchange_weak(sum, size)) {
        }
    }
    gRing.store(ring, std::memory_order_release);
    int oldDir = gLogDirFd.exchange(dirFd);
    if (oldDir >= 0) close(oldDir);
    if (gStderrFormat == nullptr) {
        gStderrFormat = android_log_format_new();
        android_log_setPrintFormat(gStderrFormat, FORMAT_THREADTIME);
    }
    gAlsoStderr.store(alsoStderr);
    __android_log_set_logger(hostLogger);
}

}  // namespace android
