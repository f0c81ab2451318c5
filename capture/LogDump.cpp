#define LOG_TAG "ZuDiagnoseService"

#include <ZuDiagnoseService.h>
#include <errno.h>
#include <log/log.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zuhost/DeviceRoot.h>

#include <string>
#include <vector>

#include "capture/DiagLogTables.h"
#include "capture/ShellQuote.h"

namespace android {

namespace {

constexpr const char* kOperation = "dump_logs";
constexpr mode_t kLogMode = 0770;

// The command line |format| (the program's device path, a space, then arguments with one "%s"
// for the output) as run on this system: the program and the output path are joined with the
// device root and each quoted as one shell word, so no root can change what the line does.
// On a device, where the root is empty, this is exactly the table's line.
std::string hostCommandLine(const char* format, const char* outputPath) {
    const char* arguments = strchr(format, ' ');
    const std::string program(format, arguments != nullptr ? arguments - format : strlen(format));
    const std::string output = shellQuote(devicePath(outputPath));
    std::string line = shellQuote(devicePath(program.c_str()));
    if (arguments != nullptr) {
        int size = snprintf(nullptr, 0, arguments, output.c_str());
        std::vector<char> text(static_cast<size_t>(size) + 1);
        snprintf(text.data(), text.size(), arguments, output.c_str());
        line += text.data();
    }
    return line;
}

}  // namespace

void ZuDiagnoseService::dump_logs(int index, int type) {
    if (index < 0 || index >= kDumpLogEntries) {
        ALOGE("%s: index = %d is out of range (0 to %d)", kOperation, index, kDumpLogEntries - 1);
        return;
    }
    char output[kCapturePathSize] = {};
    snprintf(output, sizeof(output), kDumpLogPaths[index], mLogRootDir, type);
    const std::string command = hostCommandLine(kDumpLogCommands[index], output);
    // The shell's redirection creates or empties the output; how the program fared is not
    // looked at: a partial or empty log stays as it is.
    int ignored = system(command.c_str());
    (void)ignored;
    const std::string hostOutput = devicePath(output);
    if (chmod(hostOutput.c_str(), kLogMode) != 0) {
        ALOGW("%s: can not chmod '%s' : %s", kOperation, hostOutput.c_str(), strerror(errno));
    }
}

}  // namespace android
