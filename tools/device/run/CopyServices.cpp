// Plays two copy steps that hand modem logs on, each on a thread of its own with a configurable
// delay. The first polls a request property for "1" and writes its answer into the same property,
// which also clears the request. The second does one copy per start, reads its target from a
// property and reports through a separate status property. Both wait on a StopFlag, so a stop cuts
// the delay short but lets a copy that has begun finish. A silent service starts no thread and so
// leaves the caller without an answer.
#define LOG_TAG "qxdm_copy"

#include "run/CopyServices.h"

#include <android-base/properties.h>
#include <log/log.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include <string>

#include "run/TreeCopy.h"

namespace zudevice {

namespace {

constexpr const char* kCopyLogProperty = "persist.vendor.qxdm.copylog";
constexpr const char* kTypeProperty = "vendor.copy.qxdm.log";
constexpr const char* kStatusProperty = "vendor.copy.qxdmlog.status";
constexpr const char* kModemLogDir = "/data/vendor/diag_logs";
constexpr const char* kOemLogDir = "/sdcard/oem_log/diag_logs";
constexpr const char* kQxdmLogDir = "/sdcard/zudiagnose/qxdm_logs";
// How often the watcher looks at the stop request while it waits for "1".
constexpr std::chrono::milliseconds kWatchSlice{100};

// A refused write is only logged, so callers can't tell that the answer is missing; watch reads
// the property again for that reason.
void answer(const char* key, const char* value) {
    android::hostprops::SetResult result = android::hostprops::setProperty(key, value);
    if (result != android::hostprops::SetResult::Ok) {
        ALOGE("can't set %s to \"%s\": %s", key, value, android::hostprops::toString(result));
    }
}

}  // namespace

bool isTypeText(const std::string& text) {
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    // With a minus sign, digits is 1, so "-" alone fails the first test, as the empty text does
    // with digits 0. "-123456" has 7 characters and passes, "12345678" is too long, and "1-2"
    // fails because the search for other characters begins after the leading sign only.
    return text.size() > digits && text.size() <= 7 &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

void OemLogCopy::start() {
    if (mThread.joinable()) return;
    if (mSilent) {
        ALOGI("%s: silent, never answers", kCopyLogProperty);
        return;
    }
    // Clears the flag a former stop raised. No thread can be reading it now, since the joinable
    // test above has returned if one was left.
    mStop.reset();
    mThread = std::thread(&OemLogCopy::watch, this);
}

void OemLogCopy::stop() {
    // The flag goes up before the join; otherwise watch would never leave its loop and the join
    // would not return.
    mStop.stop();
    if (mThread.joinable()) mThread.join();
}

void OemLogCopy::watch() {
    while (!mStop.stopped()) {
        // False means the slice passed without a "1", and the loop goes back to look at the stop
        // flag. A "1" that was set before the watch began is served too.
        if (!android::base::WaitForProperty(kCopyLogProperty, "1", kWatchSlice)) continue;
        copyOnce();
        // An answer that could not be written leaves "1" there; do not copy in a tight loop.
        if (android::hostprops::getProperty(kCopyLogProperty).value_or("") == "1") {
            mStop.sleepFor(kWatchSlice);
        }
    }
}

void OemLogCopy::copyOnce() {
    ALOGI("copy requested");
    // A stop during the delay ends the request without a copy or an answer, so the property keeps
    // its "1".
    if (!mStop.sleepFor(mDelay)) return;
    std::string error;
    if (!copyTree(android::devicePath(kModemLogDir), android::devicePath(kOemLogDir), &error)) {
        ALOGE("copy to %s failed: %s", kOemLogDir, error.c_str());
        answer(kCopyLogProperty, "-1");
        return;
    }
    ALOGI("copied %s to %s", kModemLogDir, kOemLogDir);
    answer(kCopyLogProperty, "0");
}

void QxdmLogCopy::start() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRunning.load()) {
        ALOGW("copy_qxdm_log is still running; start ignored");
        return;
    }
    // A finished run leaves its thread joinable, and assigning a new std::thread over a joinable
    // one terminates the process. The join is short, as mRunning was already false.
    if (mThread.joinable()) mThread.join();
    if (mSilent) {
        ALOGI("copy_qxdm_log: silent, never answers");
        return;
    }
    // Set before the thread exists. Set afterwards, it could overwrite the false of a run that had
    // already ended, and each later start would be ignored.
    mRunning = true;
    mThread = std::thread(&QxdmLogCopy::copyOnce, this);
}

void QxdmLogCopy::stop() {
    mStop.stop();
    std::lock_guard<std::mutex> lock(mMutex);
    if (mThread.joinable()) mThread.join();
}

void QxdmLogCopy::copyOnce() {
    // Read before the delay, so the target is the type requested at the start, even if the
    // property changes while the answer is held back.
    const std::string type = android::hostprops::getProperty(kTypeProperty).value_or("");
    if (mStop.sleepFor(mDelay)) {
        std::string error;
        if (!isTypeText(type)) {
            ALOGE("copy_qxdm_log: %s = \"%s\" is not an issue type", kTypeProperty, type.c_str());
            answer(kStatusProperty, "failed");
        } else if (!copyTree(android::devicePath(kOemLogDir),
                             android::devicePath(kQxdmLogDir) + "/" + type, &error)) {
            ALOGE("copy_qxdm_log: copy to %s/%s failed: %s", kQxdmLogDir, type.c_str(),
                  error.c_str());
            answer(kStatusProperty, "failed");
        } else {
            ALOGI("copy_qxdm_log: copied %s to %s/%s", kOemLogDir, kQxdmLogDir, type.c_str());
            answer(kStatusProperty, "done");
        }
    }
    // Reached after success, failure and an interrupted wait alike.
    mRunning = false;
}

}  // namespace zudevice
