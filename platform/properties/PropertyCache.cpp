#define LOG_TAG "ZuDiagnoseService"

#include "PropertyCache.h"

#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PropertyKey.h"
#include "SmallFile.h"

namespace android {
namespace hostprops {

namespace {

// A directory on the way to a store directory: a name in it that appears or goes may change
// where the path leads. No event that its children report (IN_ATTRIB and the like): watching
// for those makes the kernel mark every cached child of a large directory such as /tmp.
constexpr uint32_t kStepMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// The store directory: also every change of a file in it, IN_MODIFY for one written in place
// and IN_ATTRIB for one whose mode or link count changed.
constexpr uint32_t kStoreMask = kStepMask | IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE;
// Against a caller that reads ever new keys.
constexpr size_t kMaxValuesPerDir = 1024;

enum class DirState {
    Unarmed,   // not looked at since the last drop
    Cached,    // watched: values are kept
    Missing,   // does not exist and its parent watches for it: every key is unset
    Uncached,  // cannot be watched: read at every call
};

struct StoreDir {
    DirState state = DirState::Unarmed;
    std::string path;                                                    // host path
    std::unordered_map<std::string, std::optional<std::string>> values;  // unset kept as nullopt
};

// One watched directory: the names in it that lead on to a store directory, and the store
// directory it is, if it is one.
struct Watch {
    std::set<std::string, std::less<>> steps;
    StoreDir* store = nullptr;
};

class PropertyCache {
public:
    // |reread| reads the file even when a value is kept.
    std::optional<std::string> get(const std::string& root, const char* deviceDir,
                                   const std::string& key, bool reread);

    // Fork handlers: the mutex is held across fork(2), so the child finds the cache whole.
    void lockForFork() { mLock.lock(); }
    void unlockInParent() { mLock.unlock(); }
    void resetInChild();

private:
    StoreDir* findDirLocked(const std::string& root, const char* deviceDir);
    bool openLocked();
    bool syncLocked();
    bool drainLocked();
    void applyLocked(const struct inotify_event& event);
    void armLocked(StoreDir& dir);
    int watchLocked(const std::string& path, uint32_t mask);
    std::optional<std::string> fillLocked(StoreDir& dir, const std::string& key);
    void dropLocked();
    void closeLocked();

    std::mutex mLock;
    std::string mRoot;     // guarded by mLock; the root that mDirs belong to
    int mInotifyFd = -1;   // guarded by mLock
    int mMountsFd = -1;    // guarded by mLock; /proc/self/mountinfo, readable on every mount
    bool mWarned = false;  // guarded by mLock
    std::map<std::string, StoreDir, std::less<>> mDirs;  // guarded by mLock; by device directory
    std::unordered_map<int, Watch> mWatches;             // guarded by mLock; by watch descriptor
};

std::optional<std::string> PropertyCache::get(const std::string& root, const char* deviceDir,
                                              const std::string& key, bool reread) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (StoreDir* dir = findDirLocked(root, deviceDir)) {
            if (dir->state == DirState::Cached) {
                auto it = dir->values.find(key);
                if (it != dir->values.end()) {
                    if (!reread) return it->second;
                    dir->values.erase(it);
                }
                return fillLocked(*dir, key);
            }
            // Missing: a reread looks all the same, as the directory may have been made since.
            if (!reread) return std::nullopt;
        }
    }
    return readSmallFile(root + deviceDir + "/" + key, kValueMax);
}

// The store directory |deviceDir| of |root| with every change so far applied, or nullptr when
// it is read without the cache.
StoreDir* PropertyCache::findDirLocked(const std::string& root, const char* deviceDir) {
    if (root != mRoot) {
        dropLocked();
        mRoot = root;
    }
    if (!syncLocked()) return nullptr;
    auto it = mDirs.find(std::string_view(deviceDir));
    if (it == mDirs.end()) it = mDirs.emplace(deviceDir, StoreDir()).first;
    StoreDir& dir = it->second;
    if (dir.state == DirState::Unarmed) {
        dir.path = mRoot + deviceDir;
        armLocked(dir);
    }
    return dir.state == DirState::Uncached ? nullptr : &dir;
}

bool PropertyCache::openLocked() {
    mInotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mInotifyFd >= 0) mMountsFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mMountsFd >= 0) return true;
    if (!mWarned) {
        ALOGW("property store: changes cannot be watched (%s); every read goes to the file",
              strerror(errno));
        mWarned = true;
    }
    closeLocked();
    return false;
}

// Applies every change queued since the last call. False when changes cannot be followed.
bool PropertyCache::syncLocked() {
    if (mInotifyFd < 0 && !openLocked()) return false;
    struct pollfd fds[2] = {{mInotifyFd, POLLIN, 0}, {mMountsFd, POLLPRI, 0}};
    int ready;
    do {
        ready = poll(fds, 2, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return true;
    if (ready < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        ALOGE("property store: poll of the change notification failed: %s",
              ready < 0 ? strerror(errno) : "descriptor broken");
        closeLocked();
        return false;
    }
    // A mount or unmount may have moved any path to another file system.
    if (fds[1].revents != 0) dropLocked();
    return (fds[0].revents & POLLIN) == 0 || drainLocked();
}

bool PropertyCache::drainLocked() {
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        ssize_t length = read(mInotifyFd, buffer, sizeof(buffer));
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && errno == EAGAIN) return true;
        if (length <= 0) {
            ALOGE("property store: read of the change notification failed: %s",
                  length < 0 ? strerror(errno) : "end of file");
            closeLocked();
            return false;
        }
        for (ssize_t offset = 0; offset < length;) {
            auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            applyLocked(*event);
        }
    }
}

void PropertyCache::applyLocked(const struct inotify_event& event) {
    auto it = mWatches.find(event.wd);
    if (event.mask & IN_Q_OVERFLOW) {
        dropLocked();  // changes were lost
    } else if (it == mWatches.end()) {
        // An event of a watch removed by an earlier drop.
    } else if (event.len == 0 || event.name[0] == '\0') {
        dropLocked();  // the directory itself changed its mode, moved, went away or was unmounted
    } else if (it->second.steps.count(std::string_view(event.name)) != 0) {
        dropLocked();  // a directory on the way to a store changed
    } else if (it->second.store != nullptr) {
        it->second.store->values.erase(event.name);
    }
}

// Watches each directory from "/" down to the store directory, each for the name of the next.
void PropertyCache::armLocked(StoreDir& dir) {
    dir.state = DirState::Uncached;
    // A relative path depends on the working directory, which changes without an event.
    if (dir.path.empty() || dir.path[0] != '/') return;
    std::vector<std::string> steps;
    for (size_t begin = 0; begin < dir.path.size();) {
        size_t end = dir.path.find('/', begin);
        if (end == std::string::npos) end = dir.path.size();
        if (end > begin) steps.push_back(dir.path.substr(begin, end - begin));
        begin = end + 1;
    }
    std::string path = "/";
    int wd = watchLocked(path, steps.empty() ? kStoreMask : kStepMask);
    if (wd < 0) return;
    for (size_t i = 0; i < steps.size(); ++i) {
        // The kernel resolves these anew; the watch would follow another directory.
        if (steps[i] == "." || steps[i] == "..") return;
        mWatches[wd].steps.insert(steps[i]);
        if (path.back() != '/') path += '/';
        path += steps[i];
        wd = watchLocked(path, i + 1 == steps.size() ? kStoreMask : kStepMask);
        if (wd < 0) {
            // Its parent is watched for its creation already.
            if (errno == ENOENT) dir.state = DirState::Missing;
            return;
        }
    }
    Watch& watch = mWatches[wd];
    // The same directory reached twice (a bind mount) would keep only one store's values right.
    if (watch.store != nullptr && watch.store != &dir) return;
    watch.store = &dir;
    dir.state = DirState::Cached;
}

// The watch of the directory |path|, never through a symbolic link; -1 with errno set.
int PropertyCache::watchLocked(const std::string& path, uint32_t mask) {
    int wd = inotify_add_watch(mInotifyFd, path.c_str(),
                               mask | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd >= 0) mWatches[wd];
    return wd;
}

std::optional<std::string> PropertyCache::fillLocked(StoreDir& dir, const std::string& key) {
    std::string path = dir.path + "/" + key;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return readSmallFile(path, kValueMax);
        if (dir.values.size() >= kMaxValuesPerDir) dir.values.clear();
        dir.values.emplace(key, std::nullopt);
        return std::nullopt;
    }
    std::optional<std::string> value = readSmallFile(path, kValueMax);
    // Only a regular file of one link changes nowhere but here; a failed read is read (and
    // logged) again at every call, as without the cache.
    if (value && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        if (dir.values.size() >= kMaxValuesPerDir) dir.values.clear();
        dir.values.emplace(key, value);
    }
    return value;
}

// Forgets every value and watch; the directories are armed afresh at their next read. The
// events still queued for the removed watches are then skipped.
void PropertyCache::dropLocked() {
    for (const auto& entry : mWatches) inotify_rm_watch(mInotifyFd, entry.first);
    mWatches.clear();
    mDirs.clear();
}

void PropertyCache::closeLocked() {
    if (mInotifyFd >= 0) close(mInotifyFd);
    if (mMountsFd >= 0) close(mMountsFd);
    mInotifyFd = -1;
    mMountsFd = -1;
    mWatches.clear();
    mDirs.clear();
}

void PropertyCache::resetInChild() {
    // The child shares both open files with its parent: reading events or removing watches here
    // would take them from the parent. Only the child's own copies are closed.
    closeLocked();
    mRoot.clear();
    mLock.unlock();
}

// Never destroyed: other threads may still read properties while the process exits.
std::atomic<PropertyCache*> gCache{nullptr};

void prepareFork() { gCache.load()->lockForFork(); }
void parentAfterFork() { gCache.load()->unlockInParent(); }
void childAfterFork() { gCache.load()->resetInChild(); }

PropertyCache& cache() {
    static PropertyCache* const instance = [] {
        auto* created = new PropertyCache();
        gCache.store(created);
        pthread_atfork(prepareFork, parentAfterFork, childAfterFork);
        return created;
    }();
    return *instance;
}

}  // namespace

std::optional<std::string> readCachedProperty(const std::string& root, const char* deviceDir,
                                              const std::string& key) {
    return cache().get(root, deviceDir, key, false);
}

std::optional<std::string> rereadCachedProperty(const std::string& root, const char* deviceDir,
                                                const std::string& key) {
    return cache().get(root, deviceDir, key, true);
}

}  // namespace hostprops
}  // namespace android
