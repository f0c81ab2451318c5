// The options of `zudiagnose-device run`: how slow or silent each copy service is, and how often
// the stand-in modem logger writes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zudevice {

struct RunOptions {
    // The copy service on "persist.vendor.qxdm.copylog" (to /sdcard/oem_log/diag_logs).
    std::chrono::milliseconds oemCopyDelay{0};
    bool oemCopySilent = false;
    // The init service "copy_qxdm_log" (on to /sdcard/zudiagnose/qxdm_logs).
    std::chrono::milliseconds qxdmCopyDelay{0};
    bool qxdmCopySilent = false;
    // How often the modem logger appends to its log.
    std::chrono::milliseconds logInterval{200};
    // How long init waits for a service program to end after SIGTERM before it sends SIGKILL.
    std::chrono::milliseconds stopLimit{5000};
    // Each log line of the simulator (init's among them) also on standard error.
    bool logToStderr = false;
    bool help = false;
};

// Parses |args|; nullopt with |error| set to the message of the usage error when an option is
// wrong.
std::optional<RunOptions> parseRunOptions(const std::vector<std::string>& args, std::string* error);

// The usage text of `run`.
const char* runUsage();

}  // namespace zudevice
