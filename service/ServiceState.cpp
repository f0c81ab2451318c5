// The text of dumpsys zudiagnose without arguments: the service's state.
//
// mLock is held only to copy the queue's length and the two capture maps; the feature switch,
// the properties, the diagnose file and its mirror are read, and the text made, without it, so
// a caller that does not read its dump never holds up a report.

#define LOG_TAG "ZuDiagnoseService"

#include <IssueTypes.h>
#include <ZuDiagnoseService.h>
#include <android-base/stringprintf.h>
#include <cutils/properties.h>
#include <diagnose/DeviceEnvironment.h>
#include <inttypes.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <utils/Timers.h>
#include <zuf/feature.h>

#include <memory>

#include "capture/QxdmLogType.h"
#include "image/ImageText.h"
#include "service/DiagnoseFileRead.h"

namespace android {

namespace {

using base::StringPrintf;

// Whether the file and its mirror agree, as one line: their lengths and, when they differ,
// the first stretch (the header or a record) in which they do.
std::string fileAndMirrorText(const DiagnoseFileRead& file, const DiagnoseFileRead& mirror) {
    if (!file.error.empty()) return "unknown: " + file.error;
    if (!mirror.error.empty()) return "unknown: " + mirror.error;
    std::string lengths = StringPrintf("file %" PRIu64 " bytes, mirror %" PRIu64 " bytes",
                                       file.head.length, mirror.head.length);
    if (file.head.length != kImageSize) {
        return lengths + "; the file is not the 232928 bytes of a diagnose image";
    }
    return lengths + "; " +
           zudiagnose::firstDifference(*file.image, *mirror.image, mirror.head.size);
}

// One line per type whose record holds a count: its counts, first time and latest description.
std::string countsText(const DiagnoseFileRead& file) {
    if (!file.error.empty() || file.head.length != kImageSize) {
        return "  records that hold counts: unknown (the diagnose file cannot be read)\n";
    }
    std::string lines;
    size_t holding = 0;
    for (int32_t type = kMinIssueType; type <= kMaxIssueType; ++type) {
        const IssueStorageItem& r = file.image->records[type - 1];
        if (r.mIssueCount == 0 && r.mCurrentVerCount == 0 && r.mLastVerCount == 0) continue;
        ++holding;
        const char* name = issueTypeName(type);
        lines += StringPrintf("    type %d%s%s%s: total %" PRId64 ", current version %" PRId64
                              ", last version %" PRId64 ", first %s, latest %s\n",
                              type, name ? " (" : "", name ? name : "", name ? ")" : "",
                              r.mIssueCount, r.mCurrentVerCount, r.mLastVerCount,
                              zudiagnose::quotedText(zudiagnose::textOf(r.mFirsttime)).c_str(),
                              zudiagnose::quotedText(zudiagnose::textOf(r.mIssueDesc[0])).c_str());
    }
    return StringPrintf("  records that hold counts: %zu of %d%s\n", holding, kMaxIssueType,
                        holding > 0 ? " (total, current and last version counts, first time, "
                                      "latest description)"
                                    : "") +
           lines;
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

}  // namespace

void ZuDiagnoseService::setHostFacts(size_t binderThreads, nsecs_t startedAt) {
    mHostBinderThreads = binderThreads;
    mHostStartedAt = startedAt;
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
    DiagnoseFileRead file = readDiagnoseFile(mDiagFilePath);
    DiagnoseFileRead mirror = readRawMirror(mRawDevicePath);
    text += "  diagnose file: " + file.path + "\n";
    text += "  raw mirror: " + mirror.path + "\n";
    text += "  file and mirror: " + fileAndMirrorText(file, mirror) + "\n";
    text += countsText(file);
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
