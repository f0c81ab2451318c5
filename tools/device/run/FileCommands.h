// The commands of init's actions that change files and properties, run under the device root:
// mkdir, chmod, chown and setprop. Every path is walked from R one folder at a time without
// following links, and modes and owners change on descriptors, so a link planted in the tree
// never leads a command outside it. "system" stands for the host's system user (SystemUser.h).
#pragma once

#include <functional>
#include <string>

#include "init/InitScript.h"

namespace zudevice {

// Told what the host could not do: the kind of thing ("chown"), the line, and why.
using HostNote =
    std::function<void(const std::string& kind, const std::string& where, const std::string& why)>;

// Runs |line| (mkdir, chmod, chown or setprop, as parseInitScript checked it). A failure is
// logged with the line's place and init goes on, as on a device.
void runFileCommand(const ScriptLine& line, const HostNote& note);

}  // namespace zudevice
