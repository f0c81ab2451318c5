#define LOG_TAG "init"

#include "run/DeviceSimulator.h"

#include <log/log.h>
#include <zuhost/PropertyStore.h>

namespace zudevice {

namespace {
// How often init looks at the stop request while it waits for a control request.
constexpr std::chrono::milliseconds kQueueSlice{100};
}  // namespace

DeviceSimulator::DeviceSimulator(const RunOptions& options)
    : mLogger(options.logInterval),
      mOemCopy(options.oemCopyDelay, options.oemCopySilent),
      mQxdmCopy(options.qxdmCopyDelay, options.qxdmCopySilent) {}

void DeviceSimulator::start() {
    mOemCopy.start();
    mInit = std::thread(&DeviceSimulator::serveInit, this);
}

void DeviceSimulator::stop() {
    mStop.stop();
    if (mInit.joinable()) mInit.join();
    mOemCopy.stop();
    mQxdmCopy.stop();
    mLogger.stop();
}

void DeviceSimulator::serveInit() {
    while (!mStop.stopped()) {
        auto request = android::hostprops::takeControlRequest(kQueueSlice);
        if (request) control(request->action, request->service);
    }
}

void DeviceSimulator::control(const std::string& action, const std::string& service) {
    ALOGI("ctl.%s %s", action.c_str(), service.c_str());
    const bool start = action == "start";
    if (start && service == "diag_mdlog_system_start") {
        mLogger.start();
    } else if ((start && service == "diag_mdlog_system_stop") ||
               (!start && service == "diag_mdlog_system_start")) {
        mLogger.stop();
    } else if (start && service == "copy_qxdm_log") {
        mQxdmCopy.start();
    } else {
        ALOGW("ctl.%s: no service \"%s\"", action.c_str(), service.c_str());
    }
}

}  // namespace zudevice
