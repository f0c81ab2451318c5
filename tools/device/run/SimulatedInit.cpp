#define LOG_TAG "init"

#include "run/SimulatedInit.h"

#include <android-base/strings.h>
#include <log/log.h>
#include <signal.h>
#include <string.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include "init/DeviceScripts.h"
#include "run/FileCommands.h"
#include "run/ServiceProcess.h"

extern char** environ;

namespace zudevice {

namespace {

// The event triggers of a boot, in the order the platform's init.rc raises them.
constexpr const char* kBootTriggers[] = {"early-init",   "init",       "late-init", "early-fs",
                                         "fs",           "post-fs",    "late-fs",   "post-fs-data",
                                         "zygote-start", "early-boot", "boot"};
// The classes init.rc starts on "boot" and when /data is ready.
constexpr const char* kBootClasses[] = {"hal", "core", "main", "late_start"};

// Gives the reason that start() passes to note() for an option the host can't honour; a name not
// listed gets the general answer.
std::string whyNot(const std::string& option) {
    if (option == "user") return "services run as the simulator's user";
    if (option == "group") return "services keep the simulator's groups";
    if (option == "capabilities") return "services get no capabilities of their own";
    if (option == "seclabel") return "the host has no SELinux domains";
    return "the host has no such control";
}

// The simulator's environment with R and the service's own variables.
std::vector<std::string> serviceEnvironment(const ServiceDefinition& service) {
    std::vector<std::pair<std::string, std::string>> set = service.environment;
    set.emplace_back("ZUDIAGNOSE_ROOT", android::deviceRoot());
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        // The "=" is part of the compared prefix, so a service that sets PATH replaces "PATH=/bin"
        // but leaves "PATH_INFO=x" alone. Inherited entries are dropped instead of kept beside the
        // new ones, as a program given two entries for one key might read the old one.
        for (const auto& [key, value] : set) replaced = replaced || text.rfind(key + "=", 0) == 0;
        if (!replaced) result.push_back(text);
    }
    for (const auto& [key, value] : set) result.push_back(key + "=" + value);
    return result;
}

}  // namespace

bool SimulatedInit::load(std::vector<std::string>* errors) {
    // |errors| may already hold messages from the caller, so only those added from here on are
    // logged and decide the result. Having no services at all is a warning and still counts as
    // success.
    const size_t before = errors->size();
    loadDeviceScripts(&mConfig, errors);
    for (size_t i = before; i < errors->size(); ++i) ALOGE("%s", (*errors)[i].c_str());
    if (mConfig.services.empty()) {
        ALOGW(
            "no init scripts define a service under %s (zudiagnose-device provision installs "
            "them)",
            android::deviceRoot().c_str());
    }
    return errors->size() == before;
}

void SimulatedInit::boot() {
    // Said up front because the loop below never runs such actions.
    for (const ActionDefinition& action : mConfig.actions) {
        for (const std::string& trigger : action.triggers) {
            if (android::base::StartsWith(trigger, "property:")) {
                note("property trigger", action.where, "the host runs no property triggers");
            }
        }
    }
    for (const char* trigger : kBootTriggers) {
        for (const ActionDefinition& action : mConfig.actions) {
            // The whole trigger list must be this one trigger. An action on "boot" runs in the
            // last round, while one that needs "boot" and a property as well matches in no round.
            if (action.triggers == std::vector<std::string>{trigger}) runAction(action);
        }
    }
    for (const char* name : kBootClasses) startClass(name);
}

// Relies on start, stop and class_start lines carrying their argument in words[1]. A refused start
// or stop does not end the action: control() has logged it and the next command runs.
void SimulatedInit::runAction(const ActionDefinition& action) {
    for (const ScriptLine& line : action.commands) {
        const std::string& command = line.words[0];
        if (command == "start" || command == "stop") {
            control(command, line.words[1]);
        } else if (command == "class_start") {
            startClass(line.words[1]);
        } else if (isRunCommand(command)) {
            runFileCommand(line, [this](const std::string& kind, const std::string& where,
                                        const std::string& why) { note(kind, where, why); });
        } else {
            note(command, line.where, "the host skips this command");
        }
    }
}

void SimulatedInit::startClass(const std::string& name) {
    for (const ServiceDefinition& service : mConfig.services) {
        bool inClass = false;
        for (const std::string& serviceClass : service.classes) inClass |= serviceClass == name;
        // A disabled service is left out here but can still be started by name through control().
        if (inClass && !service.disabled) start(service);
    }
}

std::string SimulatedInit::control(const std::string& action, const std::string& name) {
    const ServiceDefinition* service = mConfig.findService(name);
    if (service == nullptr) {
        std::string refusal = "no service \"" + name + "\"";
        ALOGW("ctl.%s: %s", action.c_str(), refusal.c_str());
        return refusal;
    }
    // Whatever is neither "stop" nor a restart of something at work ends in start(), so restarting
    // an idle service simply starts it. Stopping an idle service also returns "".
    if (action == "stop") {
        stop(*service);
        return "";
    }
    if (action == "restart" && (mRunning.count(name) != 0 || mStandInsRunning.count(name) != 0)) {
        // Must come before stop(), which sets "stopped" itself: a successful restart publishes
        // "restarting", "stopped", "running" in that order.
        setState(name, "restarting");
        stop(*service);
    }
    return start(*service);
}

// A property that can't be set is logged and nothing more; the maps, not the properties, decide
// what init believes is running.
void SimulatedInit::setState(const std::string& name, const char* state) {
    const std::string key = "init.svc." + name;
    android::hostprops::SetResult result = android::hostprops::setProperty(key, state);
    if (result != android::hostprops::SetResult::Ok) {
        ALOGE("can't set %s to %s: %s", key.c_str(), state, android::hostprops::toString(result));
    }
}

std::string SimulatedInit::start(const ServiceDefinition& service) {
    for (const ScriptLine& option : service.hostless) {
        note(option.words[0], option.where, whyNot(option.words[0]));
    }
    const std::vector<std::string> args(service.command.begin() + 1, service.command.end());
    auto standIn = mStandIns.find(service.command[0]);
    if (standIn != mStandIns.end()) {
        standIn->second.start(args);
        mStandInsRunning[service.name] = args;
        setState(service.name, "running");
        return "";
    }
    if (auto running = mRunning.find(service.name); running != mRunning.end()) {
        ALOGI("service '%s' is running (pid %d); start ignored", service.name.c_str(),
              running->second);
        return "";
    }
    SpawnRequest request;
    request.argv = service.command;
    // Only the program path is moved under the device root; the arguments stay as the script wrote
    // them.
    request.argv[0] = android::devicePath(service.command[0].c_str());
    request.environment = serviceEnvironment(service);
    request.limits = service.limits;
    std::string error;
    std::vector<std::pair<ResourceLimit, int>> refused;
    pid_t pid = spawnService(request, &error, &refused);
    for (const auto& [limit, errorNumber] : refused) {
        note("rlimit", limit.line.where,
             android::base::Join(limit.line.words, ' ') + " refused: " + strerror(errorNumber));
    }
    // No entry goes into mRunning, so a later start tries again instead of being ignored as
    // already running.
    if (pid < 0) {
        ALOGE("can't start service '%s': %s", service.name.c_str(), error.c_str());
        setState(service.name, "stopped");
        return "can't start service '" + service.name + "': " + error;
    }
    ALOGI("starting service '%s': pid %d", service.name.c_str(), pid);
    mRunning[service.name] = pid;
    setState(service.name, "running");
    return "";
}

// Blocks init's thread for up to mStopLimit while a program ends, and longer if it has to be
// killed. For a program that is not running it returns without touching the state property.
void SimulatedInit::stop(const ServiceDefinition& service) {
    auto standIn = mStandIns.find(service.command[0]);
    if (standIn != mStandIns.end()) {
        standIn->second.stop();
        mStandInsRunning.erase(service.name);
        setState(service.name, "stopped");
        return;
    }
    auto running = mRunning.find(service.name);
    if (running == mRunning.end()) return;
    // The pid is copied out first, as erasing the entry invalidates the iterator.
    const pid_t pid = running->second;
    mRunning.erase(running);
    signalService(pid, SIGTERM);
    bool killed = false;
    int status = reapService(pid, std::chrono::steady_clock::now() + mStopLimit, &killed);
    if (killed) {
        ALOGW("service '%s' (pid %d) did not end within %lld ms of SIGTERM; killed",
              service.name.c_str(), pid, static_cast<long long>(mStopLimit.count()));
    }
    reaped(service.name, pid, status);
}

void SimulatedInit::reapEnded() {
    for (auto it = mStandInsRunning.begin(); it != mStandInsRunning.end();) {
        // Names get into mStandInsRunning only through start(), with a service from mConfig whose
        // program is in mStandIns, so neither lookup can miss.
        const ServiceDefinition* service = mConfig.findService(it->first);
        const StandIn& standIn = mStandIns.at(service->command[0]);
        if (standIn.running && !standIn.running(it->second)) {
            setState(it->first, "stopped");
            it = mStandInsRunning.erase(it);
        } else {
            ++it;
        }
    }
    // An entry must go as soon as its child is reaped: the system may then give the pid to another
    // process, which a later stop() would signal.
    for (auto it = mRunning.begin(); it != mRunning.end();) {
        if (std::optional<int> status = reapIfEnded(it->second)) {
            reaped(it->first, it->second, *status);
            it = mRunning.erase(it);
        } else {
            ++it;
        }
    }
}

void SimulatedInit::shutdown() {
    // The stand-ins end with the simulator (it stops them after this).
    for (const auto& [name, args] : mStandInsRunning) setState(name, "stopped");
    mStandInsRunning.clear();
    if (mRunning.empty()) return;
    // All are signalled before any is waited for, and they share one deadline. Three stuck
    // services with a limit of 5000 ms are killed after about 5 seconds together, not 15.
    for (const auto& [name, pid] : mRunning) signalService(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + mStopLimit;
    for (const auto& [name, pid] : mRunning) {
        bool killed = false;
        int status = reapService(pid, deadline, &killed);
        if (killed) {
            ALOGW("service '%s' (pid %d) did not end within %lld ms of SIGTERM; killed",
                  name.c_str(), pid, static_cast<long long>(mStopLimit.count()));
        }
        reaped(name, pid, status);
    }
    // Cleared after the loop that walks it. With both maps empty, a second call, such as the
    // destructor's after an explicit shutdown, does nothing.
    mRunning.clear();
}

// The common end of stop(), reapEnded() and shutdown(). Taking the entry out of mRunning is left
// to them, since two of them are walking the map at that point.
void SimulatedInit::reaped(const std::string& name, pid_t pid, int status) {
    ALOGI("service '%s' (pid %d) %s", name.c_str(), pid, describeStatus(status).c_str());
    setState(name, "stopped");
}

void SimulatedInit::note(const std::string& kind, const std::string& where,
                         const std::string& why) {
    // The key is the kind alone, so if two services ask for "capabilities", only the first place
    // is logged.
    if (!mNoted.insert(kind).second) return;
    ALOGW("%s: the host does not apply \"%s\" (%s); going on without it", where.c_str(),
          kind.c_str(), why.c_str());
}

}  // namespace zudevice
