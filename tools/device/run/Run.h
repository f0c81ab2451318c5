// `zudiagnose-device run`: plays the parts of the device that are outside the service: init
// (reading the init scripts under R, starting zudiagnosed and serving "ctl.start" requests),
// the stand-in modem logger and the two copy services of the modem log capture. Runs in the
// foreground until SIGTERM or SIGINT, then stops every service it started.
#pragma once

#include <string>
#include <vector>

// |args| are the words after "run" (its options). The device root must already be set
// (ZUDIAGNOSE_ROOT). Returns the exit status: 0 after a clean stop on SIGTERM or SIGINT, 2 for
// bad options (with a one-line error on standard error), 1 when it could not start (a fault in
// an init script among them, each named on standard error).
// Call from the program's main thread before any other thread starts: it blocks SIGTERM and
// SIGINT for the threads it starts and takes them with sigwait; they stay blocked on return.
int deviceRunCommand(const std::vector<std::string>& args);
