// Running the host logcat in a test: to its end with its output captured, or following the
// store in a child whose output the test reads as it comes.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace android {
namespace testing {

struct LogcatRun {
    int status;
    std::string out;
    std::string err;
};

// All that |file| holds, from its start; closes it.
std::string readAndClose(FILE* file);

// Runs logcat |args| in this process to its end, as the program |name| ("logcat", or
// "zudiagnose logcat" when run as that command).
LogcatRun runLogcat(const std::vector<std::string>& args,
                    const zucli::CommandName& name = zucli::CommandName("logcat"));

// logcat -b main -v raw and |options|, following the store, in a child process; ends it when
// it goes.
class FollowingLogcat {
public:
    explicit FollowingLogcat(const std::vector<std::string>& options = {});
    ~FollowingLogcat();
    FollowingLogcat(const FollowingLogcat&) = delete;
    FollowingLogcat& operator=(const FollowingLogcat&) = delete;

    // Reads what logcat prints until it has printed |wanted| (false after 5 s of silence or
    // its end); everything printed so far is in out().
    bool readUntil(const std::string& wanted);
    const std::string& out() const { return mOut; }

private:
    pid_t mChild = -1;
    int mPipe = -1;
    std::string mOut;
};

}  // namespace testing
}  // namespace android
