// init and the vendor services of the modem log capture, as `zudiagnose-device run` plays them
// under the device root: init (SimulatedInit) reads the init scripts under R, runs their boot
// triggers, starts the services of the boot classes (zudiagnosed from zudiagnosed.rc among
// them) and takes the "ctl.start" and "ctl.stop" requests queued in the host property store.
// The vendor services of zudiagnose-device.rc run the stand-ins here: the modem logger
// (/vendor/bin/diag_mdlog), the copy to /sdcard/oem_log (/vendor/bin/qxdm_copylog, watching
// "persist.vendor.qxdm.copylog") and copy_qxdm_log (/vendor/bin/copy_qxdm_log).
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "run/CopyServices.h"
#include "run/ModemLogger.h"
#include "run/RunOptions.h"
#include "run/SimulatedInit.h"
#include "run/StopFlag.h"

namespace zudevice {

class DeviceSimulator {
public:
    explicit DeviceSimulator(const RunOptions& options);
    ~DeviceSimulator() { stop(); }
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // Reads the scripts and boots: when it returns, the boot triggers' commands have run and
    // the boot classes' services are started; then init's thread serves control requests.
    // False, with the scripts' faults in |errors| and nothing started, when a script has one.
    // Call once.
    bool start(std::vector<std::string>* errors);
    // Stops every service and joins every thread; the modem logger's session ends.
    void stop();

private:
    void serveInit();

    ModemLogger mLogger;
    OemLogCopy mOemCopy;
    QxdmLogCopy mQxdmCopy;
    SimulatedInit mInit;  // used by init's thread while it runs, else by the caller's
    StopFlag mStop;
    std::thread mInitThread;
};

}  // namespace zudevice
