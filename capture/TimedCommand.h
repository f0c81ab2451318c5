// Runs a command line through the system shell as system(3) does ("sh -c LINE", waiting for
// it), but in a process group of its own and with a time limit: when the limit is reached the
// whole group is killed, so a command that never ends cannot hold a capture child for ever.
#pragma once

#include <chrono>

namespace android {

enum class CommandEnd {
    Ended,       // the shell ended by itself (whatever its status)
    Killed,      // the limit was reached and the command's process group was killed
    NotStarted,  // no process could be made; errno tells why
};

// Whatever way it ends, no process of the command's group is left running afterwards (a
// process that leaves the group, with setsid(2), is beyond reach) and the shell is reaped.
CommandEnd runTimedCommand(const char* line, std::chrono::milliseconds limit);

}  // namespace android
