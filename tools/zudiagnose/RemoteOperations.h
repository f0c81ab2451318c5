// The seven remote operations of zudiagnose: each is one call to the daemon.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zudiagnose {

// True when |name| is one of the seven operations.
bool isRemoteOperation(const std::string& name);

// Runs operation |name| with |args| (the words after the name): prints the returned status on
// standard output and answers 0 for status 0, 1 for -1; 2 with a one-line error on standard
// error when the arguments are wrong or the call could not be made. After a status of 0, with
// |hints|, one line on standard error says where the service will do nothing visible or where
// its result lands (OperationHints.h). A first word of --help or -h prints the operation's
// usage and answers 0.
int runRemoteOperation(const std::string& name, const std::vector<std::string>& args,
                       bool hints = true);
// The same with |callLimit| in place of 10 s for connecting and for the answer (for tests).
int runRemoteOperation(const std::string& name, const std::vector<std::string>& args,
                       std::chrono::milliseconds callLimit, bool hints = true);

// The usage lines of the seven operations.
const char* remoteOperationsUsage();

}  // namespace zudiagnose
