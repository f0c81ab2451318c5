// The stand-in modem logger (the init services "diag_mdlog_system_start" and
// "diag_mdlog_system_stop"). Each start opens a session directory under
// R/data/vendor/diag_logs, records there the settings and mask it was started with
// (mdlog_settings.txt) and appends to its log (diag_log.qmdl) until it is stopped; the log stops
// growing at "persist.vendor.diag.max.size" MiB (50 when unset or not a positive number).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "run/StopFlag.h"

namespace zudevice {

class ModemLogger {
public:
    explicit ModemLogger(std::chrono::milliseconds interval) : mInterval(interval) {}
    ~ModemLogger() { stop(); }
    ModemLogger(const ModemLogger&) = delete;
    ModemLogger& operator=(const ModemLogger&) = delete;

    // Starts a new session; a running one is stopped first. Called by init's thread.
    void start();
    // Ends the running session, if any. Safe on any thread.
    void stop();
    // Whether a session runs. Safe on any thread.
    bool running();

private:
    void stopLocked();

    const std::chrono::milliseconds mInterval;
    std::mutex mMutex;
    std::thread mThread;              // guarded by mMutex
    std::unique_ptr<StopFlag> mStop;  // guarded by mMutex; the running session's
};

}  // namespace zudevice
