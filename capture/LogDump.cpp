#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <diagnose/DeviceEnvironment.h>
#include <errno.h>
#include <log/log.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture/DiagLogTables.h"
#include "capture/LogTree.h"
#include "capture/ShellQuote.h"
#include "capture/TimedCommand.h"
#include "service/OsSeam.h"

namespace android {

namespace {

constexpr const char* kOperation = "dump_logs";

// The command line |format| (the program's device path, a space, then arguments with one "%s"
// for the output) as run on this system: the program and the output path are joined with the
// device root and each quoted as one shell word, so no root can change what the line does.
// On a device, where the root is empty, this is exactly the table's line.
std::string hostCommandLine(const char* format, const char* outputPath) {
    const char* arguments = strchr(format, ' ');
    const std::string program(format, arguments != nullptr ? arguments - format : strlen(format));
    const std::string output = shellQuote(environment::devicePath(outputPath));
    std::string line = shellQuote(environment::devicePath(program.c_str()));
    if (arguments != nullptr) {
        int size = snprintf(nullptr, 0, arguments, output.c_str());
        std::vector<char> text(static_cast<size_t>(size) + 1);
        snprintf(text.data(), text.size(), arguments, output.c_str());
        line += text.data();
    }
    return line;
}

}  // namespace

// The output file is made (a regular file of the tree's own, mode 0770) through descriptors
// before the command line runs, so the shell's redirection opens a file that is already there.
// What stays open: the shell opens the output by its path, so a process that may write in the
// log root or the type's directory could still put a link there between the two opens; the
// directories belong to the service (mode 0770), and the mode is set afterwards on a
// descriptor again, so no link is ever chmod'ed.
void ZuDiagnoseService::dump_logs(int index, int type) {
    if (index < 0 || index >= kDumpLogEntries) {
        ALOGE("%s: index = %d is out of range (0 to %d)", kOperation, index, kDumpLogEntries - 1);
        return;
    }
    char output[kCapturePathSize] = {};
    snprintf(output, sizeof(output), kDumpLogPaths[index], mLogRootDir, type);
    const std::string hostOutput = environment::devicePath(output);
    // Every output lies in the type's directory: "<log root>/<type>/<name>".
    const std::string name = strrchr(output, '/') + 1;
    char dir[kCapturePathSize] = {};
    android::base::unique_fd typeDir =
        openTypeDirectory(kOperation, mLogRootDir, type, /*create=*/false, dir, sizeof(dir));
    // Without the directory the command's redirection could only fail (or follow a link put
    // there meanwhile): it is not run, and the mode change fails as it would after it.
    if (!typeDir.ok()) {
        ALOGW("%s: can not chmod '%s' : %s", kOperation, hostOutput.c_str(), strerror(errno));
        return;
    }
    if (!prepareLogFile(kOperation, typeDir.get(), name, hostOutput)) {
        ALOGW("%s: can not create '%s' : %s", kOperation, hostOutput.c_str(), strerror(errno));
        return;
    }
    const std::string command = hostCommandLine(kDumpLogCommands[index], output);
    // The redirection empties the output and the command fills it; how the program fared is
    // not looked at: a partial or empty log stays as it is.
    const std::chrono::milliseconds limit = osSeam().captureLimits.dump;
    switch (runTimedCommand(command.c_str(), limit)) {
        case CommandEnd::Ended:
            break;
        case CommandEnd::Killed:
            ALOGW("%s: '%s' did not end within %lld ms, its process group was killed", kOperation,
                  command.c_str(), static_cast<long long>(limit.count()));
            break;
        case CommandEnd::NotStarted:
            ALOGW("%s: can not run '%s' : %s", kOperation, command.c_str(), strerror(errno));
            break;
    }
    setLogMode(kOperation, typeDir.get(), name, hostOutput);
}

}  // namespace android
