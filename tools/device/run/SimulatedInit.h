// The init of the device simulator: reads the init scripts under the device root, runs their
// boot triggers' commands, starts the services of the classes init.rc starts, and serves
// control requests for the services the scripts define, and only those. A service's program
// is one of the simulator's own stand-ins when its path names one, else the host program at R
// plus that path, run as a child that is reaped and stopped with SIGTERM, then SIGKILL.
// What an option asks that the host cannot do (another user, capabilities, ...) is said once
// per kind of option, and init goes on without it. As init does, it keeps each service's state
// in "init.svc.<name>": "running" once started, "restarting" while a restart stops it,
// "stopped" once it ended or was stopped. A service that ends is not started again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "init/InitScript.h"

namespace zudevice {

// A stand-in program played inside the simulator, known by its device path.
struct StandIn {
    std::function<void(const std::vector<std::string>& args)> start;
    std::function<void()> stop;
    // Whether what a start with |args| began is still at work; null: until it is stopped.
    std::function<bool(const std::vector<std::string>& args)> running;
};

// Not thread-safe: one thread (init's) calls everything, one call after another.
class SimulatedInit {
public:
    SimulatedInit(std::map<std::string, StandIn> standIns, std::chrono::milliseconds stopLimit)
        : mStandIns(std::move(standIns)), mStopLimit(stopLimit) {}
    ~SimulatedInit() { shutdown(); }
    SimulatedInit(const SimulatedInit&) = delete;
    SimulatedInit& operator=(const SimulatedInit&) = delete;

    // Reads R's scripts; false, with each fault logged and added to |errors|, when one has any.
    bool load(std::vector<std::string>* errors);
    // Runs the commands of the boot triggers, early-init to boot, in that order (each trigger's
    // actions in the order read), then starts the classes hal, core, main and late_start.
    void boot();
    // A control request: "start", "stop" or "restart" of |name|. "" when done (a start of a
    // running service is done already); else why not (a name that no script defines, a program
    // that cannot be run), which is also logged.
    std::string control(const std::string& action, const std::string& name);
    // Whether a script defines the service |name|.
    bool defines(const std::string& name) const { return mConfig.findService(name) != nullptr; }
    // Reaps every service program that has ended.
    void reapEnded();
    // Stops every running service program: SIGTERM to each, SIGKILL to those still there after
    // the stop limit. Stand-ins are not stopped here.
    void shutdown();

private:
    void runAction(const ActionDefinition& action);
    void startClass(const std::string& name);
    std::string start(const ServiceDefinition& service);
    void stop(const ServiceDefinition& service);
    void setState(const std::string& name, const char* state);
    void note(const std::string& kind, const std::string& where, const std::string& why);
    void reaped(const std::string& name, pid_t pid, int status);

    const std::map<std::string, StandIn> mStandIns;  // immutable
    const std::chrono::milliseconds mStopLimit;
    InitConfig mConfig;
    std::map<std::string, pid_t> mRunning;  // service name -> pid of its program
    // Services played by a stand-in that are at work: name -> the arguments they started with.
    std::map<std::string, std::vector<std::string>> mStandInsRunning;
    std::set<std::string> mNoted;  // the kinds already said
};

}  // namespace zudevice
