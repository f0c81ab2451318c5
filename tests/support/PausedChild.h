// A forked child that pauses between two steps while the parent works on what the child
// holds: for tests of what another process does to a file under a running one. A fault in
// the child (a SIGBUS, say) shows in its wait status and leaves the test binary running.
#pragma once

#include <sys/types.h>

#include <functional>

namespace android {
namespace testing {

// Forks a child that runs |first|, then waits while the parent runs |between| (given the
// child's pid), then runs |second|, and exits 0 when both answered true, 1 otherwise. A child
// that hangs dies of SIGALRM after 10 s. Returns the child's wait status once it has ended, -1
// when it could not be started. Call only while no other thread runs.
int runPausedChild(const std::function<bool()>& first, const std::function<void(pid_t)>& between,
                   const std::function<bool()>& second);

}  // namespace testing
}  // namespace android
