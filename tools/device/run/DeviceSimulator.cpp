#define LOG_TAG "init"

#include "run/DeviceSimulator.h"

#include <log/log.h>
#include <zuhost/PropertyStore.h>

#include <algorithm>

namespace zudevice {

namespace {

// How often init looks at the stop request and its children while it waits for a request.
constexpr std::chrono::milliseconds kQueueSlice{100};

bool has(const std::vector<std::string>& args, const char* word) {
    return std::find(args.begin(), args.end(), word) != args.end();
}

}  // namespace

DeviceSimulator::DeviceSimulator(const RunOptions& options)
    : mLogger(options.logInterval),
      mOemCopy(options.oemCopyDelay, options.oemCopySilent),
      mQxdmCopy(options.qxdmCopyDelay, options.qxdmCopySilent),
      mInit(
          {
              // diag_mdlog -k stops the running session; any other run starts one.
              {"/vendor/bin/diag_mdlog",
               {[this](const std::vector<std::string>& args) {
                    if (has(args, "-k")) {
                        mLogger.stop();
                    } else {
                        mLogger.start();
                    }
                },
                [this] { mLogger.stop(); },
                // diag_mdlog -k is done at once; a session runs until it is stopped.
                [this](const std::vector<std::string>& args) {
                    return !has(args, "-k") && mLogger.running();
                }}},
              // A run copies once and is not cut short.
              {"/vendor/bin/copy_qxdm_log",
               {[this](const std::vector<std::string>&) { mQxdmCopy.start(); }, [] {},
                [this](const std::vector<std::string>&) { return mQxdmCopy.running(); }}},
              {"/vendor/bin/qxdm_copylog",
               {[this](const std::vector<std::string>&) { mOemCopy.start(); },
                [this] { mOemCopy.stop(); }, nullptr}},
          },
          options.stopLimit) {}

bool DeviceSimulator::start(std::vector<std::string>* errors) {
    if (!mInit.load(errors)) return false;
    mInit.boot();
    mInitThread = std::thread(&DeviceSimulator::serveInit, this);
    return true;
}

void DeviceSimulator::stop() {
    mStop.stop();
    // Joined first, so that no request still in the queue can start a service again while the
    // lines below shut them down.
    if (mInitThread.joinable()) mInitThread.join();
    mInit.shutdown();
    mOemCopy.stop();
    // Needed besides the shutdown, because init's stop entry for this service does nothing.
    mQxdmCopy.stop();
    mLogger.stop();
}

void DeviceSimulator::serveInit() {
    while (!mStop.stopped()) {
        auto request = android::hostprops::takeControlRequest(kQueueSlice);
        if (request) {
            ALOGI("ctl.%s %s", request->action.c_str(), request->service.c_str());
            // A writer that waits (zudiagnose setprop) learns of a refusal, as setprop does:
            // a start once it is done, a stop or restart once init knows the service, as
            // init answers before the service has ended.
            if (request->action == "start" || !mInit.defines(request->service)) {
                android::hostprops::answerControlRequest(
                    *request, mInit.control(request->action, request->service));
            } else {
                android::hostprops::answerControlRequest(*request, "");
                mInit.control(request->action, request->service);
            }
        }
        mInit.reapEnded();
    }
}

}  // namespace zudevice
