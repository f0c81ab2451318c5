// The child processes of the simulated init: each service program runs in a process group of
// its own (so a terminal's Ctrl-C reaches only the simulator, which stops it), with standard
// input from /dev/null and the simulator's standard output and error, and is stopped as init
// stops it at shutdown: SIGTERM to its group, SIGKILL when it has not ended within a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "init/InitScript.h"

namespace zudevice {

struct SpawnRequest {
    std::vector<std::string> argv;         // argv[0] is the program's host path
    std::vector<std::string> environment;  // "KEY=VALUE"
    std::vector<ResourceLimit> limits;
};

// Starts the program; its pid, or -1 with |error| set when it could not be run (the child is
// then reaped). Each limit the host refused is added to |refused| with its errno; the program
// runs without it.
pid_t spawnService(const SpawnRequest& request, std::string* error,
                   std::vector<std::pair<ResourceLimit, int>>* refused);

// Sends |signal| to the process group of the service |pid|.
void signalService(pid_t pid, int signal);

// Waits for |pid| until |deadline|; then sends SIGKILL to its group (|killed| set) and waits
// for it. Returns its wait status.
int reapService(pid_t pid, std::chrono::steady_clock::time_point deadline, bool* killed);

// The wait status of |pid| when it has ended (it is reaped), else nullopt.
std::optional<int> reapIfEnded(pid_t pid);

// "exited with status 0", "killed by signal 9 (Killed)".
std::string describeStatus(int status);

}  // namespace zudevice
