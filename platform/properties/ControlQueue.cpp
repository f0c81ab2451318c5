// Passes service control requests between processes as small files in two directories.
// queueControlRequest publishes a file whose name sorts by time; takeControlRequest removes and
// returns the oldest, waiting if there is none. When an answer is wanted, answerControlRequest
// publishes the outcome under the request's own name, and awaitControlAnswer reads and removes
// that file. Removing a request file is what claims it, so two takers never get the same request.
#define LOG_TAG "ZuDiagnoseService"

#include "ControlQueue.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>

#include <atomic>

#include "Deadline.h"
#include "PropertyKey.h"
#include "PropertyPaths.h"
#include "SmallFile.h"
#include "StoreWait.h"

namespace android {
namespace hostprops {

namespace {

std::atomic<unsigned long long> gSequence{0};

std::string requestName() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ns = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
                            static_cast<unsigned long long>(now.tv_nsec);
    char name[64];
    // Zero padding makes string order equal numeric order: at 12 s and 5 ns the name starts with
    // 00000000012000000005. The process id and the sequence keep names apart when two writers read
    // the same nanosecond.
    snprintf(name, sizeof(name), "%020llu-%010d-%020llu", ns, static_cast<int>(getpid()),
             ++gSequence);
    return name;
}

// The names of the queued requests (dot-files are requests still being written).
template <typename Visit>
void forEachRequest(const std::string& dir, Visit visit) {
    DIR* d = openDirBelowRoot(dir);
    if (d == nullptr) {
        if (errno == ENOENT) return;  // nothing was ever queued
        ALOGE("property store: opendir %s failed: %s", dir.c_str(), strerror(errno));
        return;
    }
    // The name given to visit belongs to the directory stream and may be overwritten by the next
    // readdir, so a visitor must copy what it keeps.
    while (struct dirent* entry = readdir(d)) {
        if (entry->d_name[0] != '.') visit(entry->d_name);
    }
    closedir(d);
}

constexpr char kAnswerMark[] = "-a";

std::optional<ControlRequest> parseRequest(const std::string& name, const std::string& contents) {
    size_t newline = contents.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    // For example, "stop\nfoo" gives action stop and service foo. The size test comes first
    // because size() - 2 would wrap for a shorter name and compare would throw.
    ControlRequest request{contents.substr(0, newline), contents.substr(newline + 1), name,
                           name.size() > 2 && name.compare(name.size() - 2, 2, kAnswerMark) == 0};
    if (request.action != "start" && request.action != "stop" && request.action != "restart") {
        return std::nullopt;
    }
    return request;
}

// Takes the oldest request in |dir|; nullopt when there is none.
std::optional<ControlRequest> takeOldest(const std::string& dir) {
    for (;;) {
        std::string oldest;
        forEachRequest(dir, [&](const char* name) {
            if (oldest.empty() || oldest > name) oldest = name;
        });
        if (oldest.empty()) return std::nullopt;
        std::string path = dir + "/" + oldest;
        // Read before the unlink, as the content cannot be reached by name afterwards. The longest
        // action, restart, takes 8 bytes with its newline, so a service of kValueMax bytes still
        // fits.
        auto contents = readSmallFile(path, 16 + kValueMax);
        // Whoever unlinks the file has taken the request; another taker may have been first.
        if (unlinkBelowRoot(path) != 0) {
            // ENOENT means another taker won, so the directory is scanned again. Any other failure
            // ends the search, since a rescan could find the same file for ever.
            if (errno != ENOENT) {
                ALOGE("property store: unlink %s failed: %s", path.c_str(), strerror(errno));
                return std::nullopt;
            }
            continue;
        }
        if (!contents) continue;
        auto request = parseRequest(oldest, *contents);
        if (request) return request;
        ALOGW("property store: dropped malformed control request %s", path.c_str());
    }
}

}  // namespace

bool queueControlRequest(const std::string& action, const std::string& service, std::string* id) {
    std::string dir = ensureDeviceDir(kControlQueueDir);
    if (dir.empty()) return false;
    std::string name = requestName() + (id != nullptr ? kAnswerMark : "");
    std::string error;
    if (publishFile(dir, name, action + "\n" + service, 0644, false, &error) == PublishResult::Ok) {
        if (id != nullptr) *id = name;
        return true;
    }
    ALOGE("property store: %s", error.c_str());
    return false;
}

void dropControlRequests() {
    for (const char* deviceDir : {kControlQueueDir, kControlAnswerDir}) {
        std::string dir = devicePath(deviceDir);
        forEachRequest(dir, [&](const char* name) { unlinkBelowRoot(dir + "/" + name); });
    }
}

void answerControlRequest(const ControlRequest& request, const std::string& refusal) {
    if (!request.wantsAnswer) return;
    std::string dir = ensureDeviceDir(kControlAnswerDir);
    if (dir.empty()) return;
    // The reason is init's own text; cut to what a reader takes.
    std::string answer = refusal.empty() ? "ok" : "refused\n" + refusal.substr(0, kValueMax * 2);
    std::string error;
    if (publishFile(dir, request.id, answer, 0644, false, &error) != PublishResult::Ok) {
        ALOGE("property store: %s", error.c_str());
    }
}

std::string initLockPath() { return devicePath("/dev/zudiagnose-device.lock"); }

bool initIsServing() {
    int fd = openBelowRoot(initLockPath(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // F_OFD_GETLK takes no lock; it asks whether a write lock on the whole file (start and length
    // are zero) would conflict. The kernel sets l_type to F_UNLCK when none would, so any other
    // value means the lock is held elsewhere.
    bool held = fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    close(fd);
    return held;
}

std::optional<std::string> awaitControlAnswer(const std::string& id,
                                              std::chrono::milliseconds timeout) {
    std::optional<std::string> answer;
    waitInStoreDir(kControlAnswerDir, id, Deadline(timeout), [&](const std::string& dir) {
        std::string path = dir + "/" + id;
        auto contents = readSmallFile(path, 16 + kValueMax * 2);
        if (!contents) return false;
        unlinkBelowRoot(path);
        // An empty string means success, unlike nullopt, which means no answer was read.
        // "refused\nbusy" gives busy; other text without a newline is returned whole, because npos
        // + 1 wraps to 0.
        answer = *contents == "ok" ? "" : contents->substr(contents->find('\n') + 1);
        return true;
    });
    return answer;
}

std::optional<ControlRequest> takeControlRequest(std::chrono::milliseconds timeout) {
    Deadline deadline(timeout);
    std::string dir = ensureDeviceDir(kControlQueueDir);
    if (dir.empty()) return std::nullopt;
    // Closing an inotify descriptor waits for the kernel's grace period (milliseconds), so
    // a request already pending is taken without one.
    if (auto request = takeOldest(dir)) return request;
    // A timeout of zero or less has passed already, which makes the call a plain check of the
    // queue.
    if (deadline.passed()) return std::nullopt;
    std::optional<ControlRequest> request;
    waitInStoreDir(kControlQueueDir, "", deadline, [&](const std::string& queueDir) {
        request = takeOldest(queueDir);
        return request.has_value();
    });
    return request;
}

}  // namespace hostprops
}  // namespace android
