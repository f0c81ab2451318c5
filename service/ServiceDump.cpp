// dumpsys zudiagnose: the service's state as text, written to the caller's descriptor.
//
// mLock is held only to copy the queue's length and the two capture maps; the feature switch,
// the properties, the diagnose file and its mirror are read, and the text written, without it,
// so a caller that does not read its dump never holds up a report.

#define LOG_TAG "ZuDiagnoseService"

#include <IssueTypes.h>
#include <ZuDiagnoseService.h>
#include <android-base/stringprintf.h>
#include <android-base/unique_fd.h>
#include <cutils/properties.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <linux/fs.h>
#include <log/log.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utils/String8.h>
#include <utils/Timers.h>
#include <zuf/feature.h>

#include <memory>

#include "capture/QxdmLogType.h"
#include "service/BoundedWrite.h"
#include "store/CheckedOpen.h"

namespace android {

namespace {

using base::StringPrintf;

struct ImageRead {
    std::string error;    // empty when read
    uint64_t length = 0;  // of the whole file or device
    std::string head;     // its first kImageSize bytes (fewer when shorter)
};

// Reads the first kImageSize bytes of an opened file or device.
ImageRead readHead(base::unique_fd fd, const std::string& path) {
    ImageRead read;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        read.error = StringPrintf("cannot open %s: %s", path.c_str(), strerror(errno));
        return read;
    }
    read.length = static_cast<uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &read.length) != 0) {
        read.error = StringPrintf("cannot size %s: %s", path.c_str(), strerror(errno));
        return read;
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        read.error = path + " is not a regular file or a block device";
        return read;
    }
    read.head.resize(static_cast<size_t>(std::min<uint64_t>(read.length, kImageSize)));
    size_t done = 0;
    while (done < read.head.size()) {
        ssize_t n = pread(fd, &read.head[done], read.head.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            read.error = StringPrintf("cannot read %s: %s", path.c_str(),
                                      n < 0 ? strerror(errno) : "it grew shorter");
            return read;
        }
        done += static_cast<size_t>(n);
    }
    return read;
}

std::string stretchName(size_t offset) {
    if (offset < kHeaderSize) return "the header";
    int32_t type = static_cast<int32_t>((offset - kHeaderSize) / kRecordSize) + kMinIssueType;
    const char* name = issueTypeName(type);
    return StringPrintf("record %d%s%s%s at offset %" PRId64, type, name ? " (" : "",
                        name ? name : "", name ? ")" : "", recordOffset(type));
}

// Whether the file and its mirror agree, as one line: their lengths and, when they differ,
// the first stretch (the header or a record) in which they do.
std::string compareFileAndMirror(const std::string& filePath, const std::string& mirrorPath) {
    ImageRead file = readHead(base::unique_fd(openRegularFile(environment::deviceRoot().c_str(),
                                                              filePath.c_str(), O_RDONLY)),
                              filePath);
    ImageRead mirror = readHead(
        base::unique_fd(open(mirrorPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
        mirrorPath);
    std::string lengths = StringPrintf("file %" PRIu64 " bytes, mirror %" PRIu64 " bytes",
                                       file.length, mirror.length);
    if (!file.error.empty()) return "unknown: " + file.error;
    if (!mirror.error.empty()) return "unknown: " + mirror.error;
    if (file.length != kImageSize) {
        return lengths + "; the file is not the 232928 bytes of a diagnose image";
    }
    size_t common = std::min(file.head.size(), mirror.head.size());
    for (size_t offset = 0; offset < common; ++offset) {
        if (file.head[offset] != mirror.head[offset]) {
            return lengths + "; they differ, first in " + stretchName(offset);
        }
    }
    if (mirror.head.size() < kImageSize) {
        return lengths + "; the mirror ends in " + stretchName(mirror.head.size());
    }
    return lengths + "; they agree";
}

// "2026-12-23 10:00:02.123 (12.3 s ago)" for a realtime clock reading in nanoseconds.
std::string realtimeText(int64_t ns, int64_t now) {
    time_t seconds = static_cast<time_t>(ns / 1000000000);
    struct tm local;
    char text[32] = "?";
    if (localtime_r(&seconds, &local) != nullptr) {
        strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    }
    return StringPrintf("%s.%03d (%.1f s ago)", text, static_cast<int>((ns / 1000000) % 1000),
                        static_cast<double>(now - ns) / 1e9);
}

std::string timesText(const char* title, const std::map<int32_t, int64_t>& times) {
    std::string text = StringPrintf("  %s:%s\n", title, times.empty() ? " none" : "");
    int64_t now = systemTime(SYSTEM_TIME_REALTIME);
    for (const auto& [type, ns] : times) {
        text += StringPrintf("    type %d: %s\n", type, realtimeText(ns, now).c_str());
    }
    return text;
}

constexpr char kDumpHelp[] =
    "usage: dumpsys zudiagnose [-h]\n"
    "  prints the feature switch, the queue, the diagnose file and its mirror, the last\n"
    "  capture request per type, the modem capture and the hosting process\n";

}  // namespace

void ZuDiagnoseService::setHostFacts(size_t binderThreads, nsecs_t startedAt) {
    mHostBinderThreads = binderThreads;
    mHostStartedAt = startedAt;
}

status_t ZuDiagnoseService::dump(int fd, const Vector<String16>& args) {
    // As services do under dumpsys: "-h" asks for the usage, other words are named and the
    // whole state follows.
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = String8(args[i]).string();
        if (arg == "-h" || arg == "--help") {
            text = kDumpHelp;
            break;
        }
        text += "unknown argument '" + arg + "' (ignored)\n";
    }
    if (text != kDumpHelp) text += dumpText();
    size_t written = 0;
    const long long limit = kDumpWriteLimitMs;
    if (!writeWithin(fd, text, std::chrono::milliseconds(limit), &written)) {
        ALOGW("%s: %zu of %zu bytes written to the caller: %s", "dump", written, text.size(),
              errno == ETIMEDOUT ? StringPrintf("it read nothing for %lld ms", limit).c_str()
                                 : strerror(errno));
    }
    return NO_ERROR;
}

std::string ZuDiagnoseService::dumpText() {
    size_t queued, peak;
    std::map<int32_t, int64_t> diagLogTimes, qxdmLogTimes;
    {
        Mutex::Autolock lock(mLock);
        queued = mQueueLength;
        peak = mQueuePeak;
        diagLogTimes = mDiagLogTimes;
        qxdmLogTimes = mQxdmLogTimes;
    }
    std::string text = "ZuDiagnoseService:\n";
    double up = mHostStartedAt > 0
                    ? static_cast<double>(systemTime(SYSTEM_TIME_MONOTONIC) - mHostStartedAt) / 1e9
                    : -1;
    text += StringPrintf("  daemon: pid %d, ", getpid());
    text += mHostBinderThreads > 0 ? StringPrintf("%zu binder threads, ", mHostBinderThreads)
                                   : std::string("binder threads not told by the host, ");
    text +=
        up >= 0 ? StringPrintf("up %.3f s\n", up) : std::string("uptime not told by the host\n");
    text += StringPrintf("  feature %d: %s\n", kDiagFeatureId,
                         getBoolFeature(kDiagFeatureId) ? "on" : "off");
    text += StringPrintf("  queue: %zu report%s waiting for the worker, at most %zu since start\n",
                         queued, queued == 1 ? "" : "s", peak);
    std::string filePath = environment::devicePath(mDiagFilePath),
                mirrorPath = environment::devicePath(mRawDevicePath);
    text += "  diagnose file: " + filePath + "\n";
    text += "  raw mirror: " + mirrorPath + "\n";
    text += "  file and mirror: " + compareFileAndMirror(filePath, mirrorPath) + "\n";
    text += "  log root: " + environment::devicePath(mLogRootDir) + "\n";
    text += timesText("last saveDiagLog per type (mDiagLogTimes)", diagLogTimes);
    text += timesText("last saveQxdmLog per type (mQxdmLogTimes)", qxdmLogTimes);
    char qxdm[PROPERTY_VALUE_MAX];
    property_get("persist.sys.qxdm", qxdm, "no");
    bool running = strcmp(qxdm, "yes") == 0;
    text += StringPrintf("  modem capture: %s (persist.sys.qxdm \"%s\", gQxdmLogType \"%s\")\n",
                         running ? "running" : "not running", qxdm, copyQxdmLogType().c_str());
    return text;
}

}  // namespace android
