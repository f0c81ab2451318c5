// The two copy services of the modem log capture.
//
// OemLogCopy answers on "persist.vendor.qxdm.copylog": on "1" it copies R/data/vendor/diag_logs
// to R/sdcard/oem_log/diag_logs and answers "0" ("-1" when the copy failed). QxdmLogCopy is the
// init service "copy_qxdm_log": it copies R/sdcard/oem_log/diag_logs on to
// R/sdcard/zudiagnose/qxdm_logs/<type>, the type taken from "vendor.copy.qxdm.log", and sets
// "vendor.copy.qxdmlog.status" to "done" ("failed" when the type is not a decimal number of at
// most 7 characters or the copy failed). Either can answer late or never (RunOptions).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "run/StopFlag.h"

namespace zudevice {

class OemLogCopy {
public:
    OemLogCopy(std::chrono::milliseconds delay, bool silent) : mDelay(delay), mSilent(silent) {}
    ~OemLogCopy() { stop(); }
    OemLogCopy(const OemLogCopy&) = delete;
    OemLogCopy& operator=(const OemLogCopy&) = delete;

    // Starts watching the property on a thread of its own (a silent service does not watch);
    // nothing while it watches. start and stop are called by one thread at a time.
    void start();
    // Stops watching; a later start watches again.
    void stop();

private:
    void watch();
    void copyOnce();

    const std::chrono::milliseconds mDelay;
    const bool mSilent;
    StopFlag mStop;
    std::thread mThread;  // started and joined by the simulator's thread only
};

class QxdmLogCopy {
public:
    QxdmLogCopy(std::chrono::milliseconds delay, bool silent) : mDelay(delay), mSilent(silent) {}
    ~QxdmLogCopy() { stop(); }
    QxdmLogCopy(const QxdmLogCopy&) = delete;
    QxdmLogCopy& operator=(const QxdmLogCopy&) = delete;

    // One run of the service on a thread of its own; ignored while a run is still going, as
    // init does not start a service that runs.
    void start();
    // Ends the simulator: interrupts a slow answer and waits for the run.
    void stop();
    // Whether a run is still going.
    bool running() const { return mRunning.load(); }

private:
    void copyOnce();

    const std::chrono::milliseconds mDelay;
    const bool mSilent;
    StopFlag mStop;
    std::mutex mMutex;
    std::thread mThread;  // guarded by mMutex
    std::atomic<bool> mRunning{false};
};

// True for the text of an issue type as the service hands it over: an optional minus sign and
// 1 to 7 characters in all, digits otherwise. Nothing else may become a directory name.
bool isTypeText(const std::string& text);

}  // namespace zudevice
