// The init of the device simulator: reads the init scripts under the device root, runs their
// boot triggers' commands, starts the services of the classes init.rc starts, and serves
// control requests for the services the scripts define, and only those. A service's program
// is one of the simulator's own stand-ins when its path names one, else the host program at R
// plus that path, run as a child that is reaped and stopped with SIGTERM, then SIGKILL.
// What an option asks that the host cannot do (another user, capabilities, ...) is said once
// per kind of option, and init goes on without it.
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
    // A control request: "start" or "stop" of |name|; refused, and logged, for a name that no
    // script defines.
    void control(const std::string& action, const std::string& name);
    // Reaps every service program that has ended.
    void reapEnded();
    // Stops every running service program: SIGTERM to each, SIGKILL to those still there after
    // the stop limit. Stand-ins are not stopped here.
    void shutdown();

private:
    void runAction(const ActionDefinition& action);
    void startClass(const std::string& name);
    void start(const ServiceDefinition& service);
    void stop(const ServiceDefinition& service);
    void note(const std::string& kind, const std::string& where, const std::string& why);
    void reaped(const std::string& name, pid_t pid, int status);

    const std::map<std::string, StandIn> mStandIns;  // immutable
    const std::chrono::milliseconds mStopLimit;
    InitConfig mConfig;
    std::map<std::string, pid_t> mRunning;  // service name -> pid of its program
    std::set<std::string> mNoted;           // the kinds already said
};

}  // namespace zudevice
