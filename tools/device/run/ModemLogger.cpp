// Runs one logging session at a time as a background thread writing to a file. Under mMutex,
// start() ends the previous session, makes a new directory, records the settings there and hands
// writeLog its own copies of the path, mask, limit and interval. The thread shares just the
// StopFlag with the object, through a raw pointer, so the flag must be made before the thread and
// outlive it. Properties are read at start, so a later change takes effect with the next session.
#define LOG_TAG "diag_mdlog"

#include "run/ModemLogger.h"

#include <android-base/file.h>
#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zuhost/AtomicFile.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

namespace zudevice {

namespace {

constexpr const char* kLogDir = "/data/vendor/diag_logs";
constexpr const char* kSettings[] = {"persist.vendor.diag.max.num", "persist.vendor.diag.max.size",
                                     "vendor.zudiagnose.qxdm.mask"};
constexpr unsigned long long kDefaultMaxMiB = 50;

std::string property(const char* key) { return android::hostprops::getProperty(key).value_or(""); }

// The length check comes before std::stoull, so the number is at most 999999 and neither the
// conversion nor the shift can overflow. "20" gives 20 << 20 = 20971520 bytes; "", "0", "-5" and
// "1000000" all fall back to the default.
unsigned long long maxBytes() {
    const std::string text = property("persist.vendor.diag.max.size");
    unsigned long long mib = kDefaultMaxMiB;
    if (!text.empty() && text.size() <= 6 &&
        text.find_first_not_of("0123456789") == std::string::npos && std::stoull(text) > 0) {
        mib = std::stoull(text);
    }
    return mib << 20;
}

// A new directory named after the local time; a suffix keeps sessions of one second apart.
std::string newSessionDir(std::string* error) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
    const std::string logDir = android::devicePath(kLogDir);
    const std::string base = std::string("diag_log_") + stamp;
    // The log folder made and reached without a link below the device root.
    android::base::unique_fd dirFd(android::makeFolderBelowRoot(logDir, 0755));
    int failure = errno;
    // mkdirat both tests and claims a name in one step, so two sessions can't share a directory. A
    // taken name leads to "_1", "_2" and so on up to "_999"; any other errno ends the search at
    // once.
    for (int n = 0; dirFd >= 0 && n < 1000; ++n) {
        const std::string name = n == 0 ? base : base + "_" + std::to_string(n);
        if (mkdirat(dirFd, name.c_str(), 0755) == 0) return logDir + "/" + name;
        failure = errno;
        if (failure != EEXIST) break;
    }
    *error = "can't create a session under " + logDir + ": " + strerror(failure);
    return "";
}

bool recordSettings(const std::string& dir) {
    std::string text;
    for (const char* key : kSettings) text += std::string(key) + "=" + property(key) + "\n";
    // Written aside and renamed, so a copy made meanwhile sees the whole record or none.
    const std::string path = dir + "/mdlog_settings.txt";
    std::string error;
    if (android::replaceFile(path, text, 0644, &error)) return true;
    ALOGE("can't write %s: %s", path.c_str(), error.c_str());
    return false;
}

// Appends one stand-in packet line every |interval| until stopped or the log is full.
void writeLog(std::string path, std::string mask, unsigned long long limit,
              std::chrono::milliseconds interval, const StopFlag* stop) {
    int fd = android::openBelowRoot(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0644);
    if (fd < 0) {
        ALOGE("can't create %s: %s", path.c_str(), strerror(errno));
        return;
    }
    unsigned long long written = 0;
    for (unsigned long long packet = 0; !stop->stopped(); ++packet) {
        std::string line = "packet " + std::to_string(packet) + " mask " + mask + "\n";
        // A line that would pass the limit is dropped whole, but the loop goes on, so a full log
        // still waits for the stop flag. Lines never get shorter as the packet number grows, so
        // nothing is written after the first drop.
        if (written + line.size() <= limit) {
            if (!android::base::WriteFully(fd, line.data(), line.size())) {
                ALOGE("can't write %s: %s", path.c_str(), strerror(errno));
                break;
            }
            written += line.size();
        }
        if (!stop->sleepFor(interval)) break;
    }
    close(fd);
}

}  // namespace

void ModemLogger::start() {
    std::lock_guard<std::mutex> lock(mMutex);
    stopLocked();
    std::string error;
    const std::string dir = newSessionDir(&error);
    if (dir.empty()) {
        ALOGE("%s", error.c_str());
        return;
    }
    recordSettings(dir);
    const std::string mask = property("vendor.zudiagnose.qxdm.mask");
    ALOGI("logging to %s with mask \"%s\"", dir.c_str(), mask.c_str());
    mStop = std::make_unique<StopFlag>();
    mThread =
        std::thread(&writeLog, dir + "/diag_log.qmdl", mask, maxBytes(), mInterval, mStop.get());
}

void ModemLogger::stop() {
    std::lock_guard<std::mutex> lock(mMutex);
    stopLocked();
}

bool ModemLogger::running() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mThread.joinable();
}

// The caller holds mMutex. Joining under it can't deadlock because writeLog never takes that
// mutex. The flag is freed after the join, since the thread reads it until it returns.
void ModemLogger::stopLocked() {
    if (!mThread.joinable()) return;
    mStop->stop();
    mThread.join();
    mStop.reset();
    ALOGI("logging stopped");
}

}  // namespace zudevice
