// Transactions: each input is one message as a client sends it, taken by the daemon's own
// binder server (SocketServer, over the service's socket) and dispatched into
// BnZuDiagnoseServer::onTransact of a real ZuDiagnoseService on a temporary device root, as
// the platform's fuzzService drives a service with random parcels. After each input the
// service must still answer a good call, every child it forked is reaped, and no descriptor
// is left behind.
//
// Kept fast: the log goes nowhere, the device's logcat is "true", the admission sees ample
// space (its one-minute window stops repeated captures of a type), and the modem capture's
// timer thread never starts, so a capture stays "running" only until the next input.

#include <IssueStorageItem.h>
#include <ZuDiagnoseService.h>
#include <android-base/file.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <cutils/properties.h>
#include <dirent.h>
#include <errno.h>
#include <log/log.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zudiagnose/IZuDiagnoseServer.h>
#include <zuhost/PropertyStore.h>

#include <string>
#include <vector>

#include "ControlQueue.h"
#include "FuzzRoot.h"
#include "Provision.h"
#include "Wire.h"
#include "service/OsSeam.h"

namespace {

using namespace android;

constexpr const char* kServiceName = "zudiagnose";
constexpr int kAnswerLimitMs = 10000;
// Descriptors the server may hold open besides the baseline (connections it has yet to close).
constexpr size_t kDescriptorSlack = 16;

void discardLog(const __android_logger_data*, const char*) {}

int ampleSpace(const char*, struct statfs* out) {
    *out = {};
    out->f_bsize = 4096;
    out->f_bavail = out->f_bfree = out->f_blocks = 1ULL << 22;  // 16 GiB
    return 0;
}

int noTimerThread(pthread_t*, void* (*)(void*), void*) { return EAGAIN; }

size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// The children of this process that still run, but the sanitizers' symbolizer, which
// libFuzzer keeps for the life of the process.
std::vector<pid_t> runningChildren() {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string stat;
        if (!base::ReadFileToString(std::string("/proc/") + entry->d_name + "/stat", &stat)) {
            continue;
        }
        // "pid (comm) state ppid ...": the command may hold anything, so read after the last ')'.
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) {
            continue;
        }
        std::string comm = stat.substr(open + 1, close - open - 1);
        if (atoi(stat.c_str() + close + 4) != getpid() || comm.rfind("llvm-symbolizer", 0) == 0) {
            continue;
        }
        children.push_back(pid);
    }
    closedir(proc);
    return children;
}

void reapChildren() {
    for (;;) {
        int status;
        pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0 || (done < 0 && errno == EINTR)) continue;
        if (done < 0) return;  // no child at all
        std::vector<pid_t> running = runningChildren();
        if (running.empty()) return;
        for (pid_t pid : running) {
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

struct Served {
    sp<ZuDiagnoseService> service;
    sp<IZuDiagnoseServer> proxy;
    int connection = -1;
    size_t baseline = 0;
};

void stopServing() { ProcessState::self()->stopThreadPool(); }

void connect(Served* served) {
    if (served->connection >= 0) close(served->connection);
    served->connection = wire::connectTo(wire::socketPath(kServiceName), kAnswerLimitMs);
    if (served->connection < 0) zufuzz::finding("cannot connect: " + std::string(strerror(errno)));
}

Served& served() {
    static Served* served = [] {
        const std::string& root = zufuzz::fuzzRoot("transaction");
        __android_log_set_logger(discardLog);
        const std::string logcat = root + "/fake-logcat";
        zufuzz::writeWholeFile(logcat, "#!/bin/sh\nexit 0\n");
        chmod(logcat.c_str(), 0755);
        setenv("ZUDIAGNOSE_LOGCAT", logcat.c_str(), 1);
        std::string error;
        if (!provisionDevice(&error)) zufuzz::finding("provisioning failed: " + error);
        // For the whole run: never released, as the service is not.
        static OsSeam os = realOsSeam();
        os.queryFileSystem = ampleSpace;
        os.startThread = noTimerThread;
        static const ScopedOsSeam* seam = new ScopedOsSeam(os);
        (void)seam;

        auto* s = new Served;
        s->service = new ZuDiagnoseService();  // start-up: the file, the boot counters, the worker
        if (defaultServiceManager()->addService(String16(kServiceName), s->service) != NO_ERROR) {
            zufuzz::finding("cannot publish the service");
        }
        ProcessState::self()->setThreadPoolMaxThreadCount(2);
        ProcessState::self()->startThreadPool();
        atexit(stopServing);
        ProcessState::self()->setCallTimeout(kAnswerLimitMs);
        s->proxy = IZuDiagnoseServer::asInterface(
            defaultServiceManager()->checkService(String16(kServiceName)));
        if (s->proxy == nullptr) zufuzz::finding("no proxy for the published service");
        connect(s);
        if (s->proxy->addIssueCount(kMaxIssueType, 0) != 0) zufuzz::finding("first call failed");
        reapChildren();
        s->baseline = openDescriptors();
        return s;
    }();
    return *served;
}

// Sends |data| as one message and takes the answer; false when the server closed the
// connection, which it does after an empty message only.
bool transact(Served* s, const uint8_t* data, size_t size) {
    ssize_t sent = send(s->connection, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
        // Larger than the socket takes at once: it never reached the server.
        if (errno == EMSGSIZE || errno == ENOBUFS) return true;
        zufuzz::finding("send failed: " + std::string(strerror(errno)));
    }
    uint8_t reply[4096];
    ssize_t received = recv(s->connection, reply, sizeof(reply), MSG_TRUNC);
    if (received == 0 || (received < 0 && errno == ECONNRESET)) return false;
    if (received < 0) zufuzz::finding("no answer: " + std::string(strerror(errno)));
    if (static_cast<size_t>(received) < sizeof(wire::ReplyHeader)) {
        zufuzz::finding("a reply of " + std::to_string(received) + " bytes");
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Served& s = served();
    if (!transact(&s, data, size)) {
        if (size != 0) zufuzz::finding("the server dropped a client after a message");
        connect(&s);
    }
    // What the input started has finished before the next one.
    reapChildren();
    char running[PROPERTY_VALUE_MAX];
    property_get("persist.sys.qxdm", running, "no");
    if (strcmp(running, "no") != 0) property_set("persist.sys.qxdm", "no");
    hostprops::dropControlRequests();

    if (s.proxy->addIssueCount(kMaxIssueType, 0) != 0) {
        zufuzz::finding("the service no longer answers a good call");
    }
    size_t open = openDescriptors();
    if (open > s.baseline + kDescriptorSlack) {
        zufuzz::finding(std::to_string(open) + " descriptors open, " + std::to_string(s.baseline) +
                        " at the start");
    }
    return 0;
}
