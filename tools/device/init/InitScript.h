// The part of Android's init language that the device's scripts use, read into services and
// actions: "service NAME PATH [ARG]..." with its option lines, and "on TRIGGER [&& TRIGGER]..."
// with its command lines. Words are split as init splits them: blanks separate, "..." keeps
// blanks, a backslash escapes (\n, \t, \r, \\, or a line break to continue the line), and '#'
// at the start of a word comments out the rest of the line.
#pragma once

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

namespace zudevice {

// One line of a script, split into words, and where it stands ("file:line").
struct ScriptLine {
    std::vector<std::string> words;
    std::string where;
};

struct ResourceLimit {
    int resource;
    rlim_t soft;
    rlim_t hard;
    ScriptLine line;
};

struct ServiceDefinition {
    std::string name;
    std::vector<std::string> command;  // the program's device path, then its arguments
    std::vector<std::string> classes;  // "default" unless a class option names others
    bool disabled = false;             // started only by name, never by its class
    bool oneshot = false;              // not restarted when it exits
    std::vector<std::pair<std::string, std::string>> environment;  // setenv
    std::vector<ResourceLimit> limits;                             // rlimit
    std::vector<ScriptLine> hostless;  // options a host cannot apply (user, capabilities, ...)
    std::string where;
};

struct ActionDefinition {
    std::vector<std::string> triggers;  // "post-fs-data", "property:KEY=VALUE", ...
    std::vector<ScriptLine> commands;
    std::string where;
};

struct InitConfig {
    std::vector<ServiceDefinition> services;
    std::vector<ActionDefinition> actions;

    // The service called |name|, or null.
    const ServiceDefinition* findService(const std::string& name) const;
};

// Reads |text|, the script |file| (the name used in errors), into |config|. Each fault adds
// "file:line: message" to |errors| and leaves that line (or that service) out; the rest is
// still read, as init does.
void parseInitScript(const std::string& file, const std::string& text, InitConfig* config,
                     std::vector<std::string>* errors);

// The commands the simulated init runs; every other command init knows is read and skipped.
bool isRunCommand(const std::string& name);

// The permission bits of an init mode word ("0770", "755"); -1 when it is not one.
int parseMode(const std::string& word);

}  // namespace zudevice
