// init and the vendor services of the modem log capture, as `zudiagnose-device run` plays them
// under the device root: init takes the "ctl.start" and "ctl.stop" requests queued in the host
// property store and starts "diag_mdlog_system_start", "diag_mdlog_system_stop" and
// "copy_qxdm_log"; the copy service watches "persist.vendor.qxdm.copylog".
#pragma once

#include <string>
#include <thread>

#include "run/CopyServices.h"
#include "run/ModemLogger.h"
#include "run/RunOptions.h"
#include "run/StopFlag.h"

namespace zudevice {

class DeviceSimulator {
public:
    explicit DeviceSimulator(const RunOptions& options);
    ~DeviceSimulator() { stop(); }
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // Starts init's thread and the copy service. Call once.
    void start();
    // Stops every service and joins every thread; the modem logger's session ends.
    void stop();

    // Runs one control request as init would ("start" or "stop" of |service|).
    void control(const std::string& action, const std::string& service);

private:
    void serveInit();

    ModemLogger mLogger;
    OemLogCopy mOemCopy;
    QxdmLogCopy mQxdmCopy;
    StopFlag mStop;
    std::thread mInit;
};

}  // namespace zudevice
