#include "QxdmTestSupport.h"

#include <cutils/properties.h>
#include <string.h>
#include <zuhost/PropertyStore.h>

#include <atomic>

#include "capture/CaptureTimer.h"

namespace android {
namespace testing {

namespace {

constexpr int64_t kRealtimeStart = 1700000000LL * 1000000000LL;

// Offset added to gTimerBase, whereas gRealtimeNanos is a full time value. SetUp resets neither,
// so time carries on from one test to the next.
std::atomic<int64_t> gTimerNanos{0};
std::atomic<int64_t> gRealtimeNanos{kRealtimeStart};
const std::chrono::steady_clock::time_point gTimerBase = std::chrono::steady_clock::now();

std::mutex gGateMutex;
std::condition_variable gGateChanged;
// Index 0 answers the wait on persist.vendor.qxdm.copylog, index 1 a wait on any other key.
Answer gAnswers[2] = {Answer::Done, Answer::Done};  // guarded by gGateMutex
bool gGateReached = false;                          // guarded by gGateMutex
bool gGateOpen = false;                             // guarded by gGateMutex

std::chrono::steady_clock::time_point fakeElapsedNow() {
    return gTimerBase + std::chrono::nanoseconds(gTimerNanos.load());
}

int64_t fakeRealtimeNow() { return gRealtimeNanos.load(); }

// 1048576 blocks of 4096 bytes give the 4294967296 free bytes that startLines expects in the
// statfs line.
int roomyFileSystem(const char*, struct statfs* out) {
    memset(out, 0, sizeof(*out));
    out->f_bsize = 4096;
    out->f_bavail = 1048576;  // 2^32 bytes
    out->f_bfree = 1048576;
    return 0;
}

// The line is logged before the value is stored, and an empty value still shows, as "key=".
int recordingSetProperty(const char* key, const char* value) {
    __android_log_print(ANDROID_LOG_INFO, kPropTag, "%s=%s", key, value);
    return property_set(key, value);
}

// Answers as the copy service would: a copy that answers writes the awaited value itself.
bool scriptedWait(const std::string& key, const std::string& expected,
                  std::chrono::milliseconds limit) {
    // Logged before the gate, so lines of a request made while the sequence is held come after
    // this one.
    __android_log_print(ANDROID_LOG_INFO, kWaitTag, "%s==%s for %lld", key.c_str(),
                        expected.c_str(), static_cast<long long>(limit.count()));
    Answer answer;
    {
        std::unique_lock<std::mutex> lock(gGateMutex);
        // Copied under the lock: a later answer() changes the next wait, not the one already held
        // here.
        answer = gAnswers[key == "persist.vendor.qxdm.copylog" ? 0 : 1];
        if (answer == Answer::Gated) {
            gGateReached = true;
            gGateChanged.notify_all();
            // Bounded, so a failing test cannot hang the suite.
            gGateChanged.wait_for(lock, std::chrono::seconds(10), [] { return gGateOpen; });
            // Both flags are cleared so that one opening releases one wait and the next gated wait
            // needs its own.
            gGateReached = false;
            gGateOpen = false;
        }
    }
    if (answer == Answer::Silent) return false;
    // Written straight to the store, past recordingSetProperty, so the copy service's answer adds
    // no line to the timeline. A gated wait ends here too, even when its ten seconds ran out.
    hostprops::setProperty(key, expected);
    return true;
}

}  // namespace

OsSeam QxdmCaptureTest::fakeOs() {
    OsSeam os = realOsSeam();
    os.realtimeNow = &fakeRealtimeNow;
    os.queryFileSystem = &roomyFileSystem;
    os.elapsedNow = &fakeElapsedNow;
    os.setProperty = &recordingSetProperty;
    os.waitForProperty = &scriptedWait;
    return os;
}

void QxdmCaptureTest::SetUp() {
    DeviceRootTest::SetUp();
    answer(Answer::Done, Answer::Done);
    mExpiriesAtStart = captureTimer().expiries();
}

void QxdmCaptureTest::TearDown() {
    // No expiry of this test may run into the next one or into the restored table.
    captureTimer().disarm();
    openGate();
    waitUntil([] { return !captureTimer().running(); });
    DeviceRootTest::TearDown();
}

sp<ZuDiagnoseService> QxdmCaptureTest::startService() {
    // Start-up work stays out of the way with the switch off; the worker still starts.
    setFeature(false);
    sp<ZuDiagnoseService> service = new ZuDiagnoseService();
    // The worker's start line must be in the log before the clear below, or it could turn up later
    // in a test's timeline.
    EXPECT_TRUE(waitUntil([this] { return mLog.contains("threadLoop: thread starting..."); }));
    setFeature(true);
    mLog.clear();
    return service;
}

void QxdmCaptureTest::advanceTimer(std::chrono::milliseconds by) {
    gTimerNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
    // The fake clock moves without waking anyone, so the timer has to be told after the new time
    // is set.
    captureTimer().clockChanged();
}

void QxdmCaptureTest::advanceRealtime(std::chrono::milliseconds by) {
    gRealtimeNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

// Counts from SetUp, not from the previous call: a test's second sequence needs count 2.
bool QxdmCaptureTest::waitForSequences(uint64_t count) {
    return waitUntil([&] { return captureTimer().expiries() >= mExpiriesAtStart + count; });
}

void QxdmCaptureTest::answer(Answer first, Answer second) {
    std::lock_guard<std::mutex> lock(gGateMutex);
    // Closes the gate as well, so call this before openGate(); called right after, it could take
    // back an opening the waiting thread has not yet seen.
    gGateOpen = false;
    gAnswers[0] = first;
    gAnswers[1] = second;
}

bool QxdmCaptureTest::waitForGate() {
    std::unique_lock<std::mutex> lock(gGateMutex);
    return gGateChanged.wait_for(lock, std::chrono::seconds(10), [] { return gGateReached; });
}

void QxdmCaptureTest::openGate() {
    std::lock_guard<std::mutex> lock(gGateMutex);
    gGateOpen = true;
    gGateChanged.notify_all();
}

std::string QxdmCaptureTest::stored(const std::string& key) {
    // Keeps a property that was never set apart from one set to an empty string.
    return hostprops::getProperty(key).value_or("<unset>");
}

// With armed false only the timer's line changes; the logger start is still expected after it.
std::vector<CapturedLine> startLines(int32_t type, const std::string& mask, bool first,
                                     bool armed) {
    const std::string t = std::to_string(type);
    std::vector<CapturedLine> lines = {
        infoLine("saveQxdmLog: trying to catch qxdm log for type = " + t),
        infoLine("saveQxdmLog: statfs f_bavail = 1048576, f_bfree = 1048576, free_fs_bytes = "
                 "4294967296")};
    if (first)
        lines.push_back(
            infoLine("saveQxdmLog: type = " + t + " is the first time to save qxdm log"));
    return concat(
        lines,
        {wrote("persist.sys.qxdm", "yes"), wrote("persist.vendor.diag.max.num", "2"),
         wrote("persist.vendor.diag.max.size", "50"), wrote("vendor.zudiagnose.qxdm.mask", mask),
         wrote("persist.vendor.qxdm.copymask", "1"),
         armed ? infoLine("setitimer success") : errorLine("setitimer failed"),
         wrote("ctl.start", "diag_mdlog_system_start")});
}

// A silent copy adds a warning but removes no step. The first five lines end with the first wait,
// where a test splits the list to insert a later request's lines.
std::vector<CapturedLine> finishLines(const std::string& typeText, bool firstAnswers,
                                      bool secondAnswers) {
    std::vector<CapturedLine> lines = {
        infoLine("begin kill diag_mdlog service"), wrote("ctl.start", "diag_mdlog_system_stop"),
        infoLine("begin copy qxdm log from /data/vendor/diag_logs to /sdcard/oem_log/diag_logs"),
        wrote("persist.vendor.qxdm.copylog", "1"), waited("persist.vendor.qxdm.copylog", "0")};
    if (!firstAnswers)
        lines.push_back(warnLine("copy qxdm log to /sdcard/oem_log/diag_logs failed"));
    lines = concat(
        lines, {infoLine("finish to copy qxdm log to /sdcard/oem_log/diag_logs"),
                wrote("vendor.copy.qxdm.log", typeText), wrote("vendor.copy.qxdmlog.status", ""),
                infoLine("begin copy qxdm log from /sdcard/oem_log/diag_logs to "
                         "/sdcard/zudiagnose/qxdm_logs"),
                wrote("ctl.start", "copy_qxdm_log"), waited("vendor.copy.qxdmlog.status", "done")});
    if (!secondAnswers) {
        lines.push_back(warnLine("copy qxdm log to /sdcard/zudiagnose/qxdm_logs failed"));
    }
    return concat(
        lines, {infoLine("finish to copy qxdm log from /sdcard/oem_log/diag_logs to "
                         "/sdcard/zudiagnose/qxdm_logs"),
                wrote("persist.sys.qxdm", "no"),
                infoLine("timer_func: catch qxdm log for type = " + typeText + " successfully")});
}

std::vector<CapturedLine> concat(std::vector<CapturedLine> a, const std::vector<CapturedLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace testing
}  // namespace android
