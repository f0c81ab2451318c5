// Shared pieces of the capture suites: a fixture over the service without start-up work, a fake
// device logcat (a shell script at R/system/bin/logcat that prints one threadtime line naming its
// arguments and the capture number found in R/capture), and the reaping of capture children.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "capture/ShellQuote.h"
#include "service/OsSeam.h"
#include "support/DeviceRootTest.h"
#include "support/ProcessStatus.h"
#include "support/ServiceLogLines.h"
#include "support/ServiceWithoutStartUp.h"

namespace android {
namespace capturetest {

using testing::DeviceRootTest;
using testing::errorLine;
using testing::infoLine;
using testing::makeDirs;
using testing::openDescriptors;
using testing::readFile;
using testing::ServiceWithoutStartUp;
using testing::warnLine;
using testing::writeFile;

constexpr int64_t kMinute = 60LL * 1000000000LL;
inline std::atomic<int64_t> gNow;
inline int64_t fakeNow() { return gNow.load(); }
inline int roomyData(const char*, struct statfs* out) {
    memset(out, 0, sizeof(*out));
    out->f_bsize = 4096;
    out->f_bavail = out->f_bfree = 1 << 21;  // 8 GiB
    return 0;
}
// The real system but for the capture's clock (gNow) and the free space of /data (roomyData).
inline OsSeam fakeCaptureOs() {
    OsSeam os = realOsSeam();
    os.realtimeNow = &fakeNow;
    os.queryFileSystem = &roomyData;
    return os;
}

inline const char* const kLogs[] = {"android_log", "event_log", "radio_log", "kernel_log"};
inline const char* const kArguments[] = {"-d -v threadtime *:V", "-d -b events -v threadtime *:V",
                                         "-d -b radio -v threadtime *:V",
                                         "-d -b kernel -v threadtime"};

// The file mode bits of |path|, or -1 when it does not exist.
inline int modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

inline std::set<std::string> listDir(const std::string& path) {
    std::set<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

// The capture fixture over |Base|, a DeviceRootTest or a fixture derived from it.
template <typename Base>
class CaptureFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        mOldUmask = umask(077);  // the modes must not depend on it
        makeDirs(this->path("/data"));
        gNow = 1700000000LL * 1000000000LL;
        this->setFeature(true);
        mService = new ServiceWithoutStartUp();  // only the capture is exercised
    }
    void TearDown() override {
        reapChildren();
        mService.clear();
        umask(mOldUmask);
        Base::TearDown();
    }

    // The fake device logcat: one threadtime line with the capture number and its arguments.
    // It reads the capture number from R/capture.
    void installFakeLogcat(const std::string& root = "") {
        const std::string r = root.empty() ? this->mRoot : root;
        writeFile(r + "/system/bin/logcat",
                  "#!/bin/sh\n"
                  "read capture < " +
                      shellQuote(r + "/capture") +
                      "\n"
                      "echo \"12-23 11:00:00.000  1000  1000 I FakeLogcat: capture $capture "
                      "args $*\"\n");
        ASSERT_EQ(chmod((r + "/system/bin/logcat").c_str(), 0755), 0);
    }
    std::string fakeLine(int capture, int log) {
        return "12-23 11:00:00.000  1000  1000 I FakeLogcat: capture " + std::to_string(capture) +
               " args " + kArguments[log] + "\n";
    }

    // Waits for every child of this process; each must have ended with status 0. A child still
    // running after |limit| (longer than any capture's own bounds) fails the test and is killed,
    // so a hung child never stalls the run.
    void reapChildren(std::chrono::seconds limit = std::chrono::seconds(90)) {
        const bool allEnded = testing::waitUntil(
            [] {
                int status;
                pid_t pid;
                while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                        << "child " << pid << " ended with status " << status;
                }
                return pid < 0 && errno == ECHILD;
            },
            limit, std::chrono::milliseconds(5));
        if (allEnded) return;
        for (pid_t child : testing::childrenOf(getpid(), testing::Children::kRunning)) {
            ADD_FAILURE() << "child " << child << " still runs after " << limit.count() << " s";
            kill(child, SIGKILL);
        }
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }
    std::string typeDir(int32_t type) {
        return this->path("/data/zudiagnose/") + std::to_string(type);
    }

    mode_t mOldUmask;
    sp<ServiceWithoutStartUp> mService;
    // What the capture sees of the system: a test changes a field between requests.
    OsSeam mOs = fakeCaptureOs();
    ScopedOsSeam mOsOverride{mOs};
};

using CaptureTest = CaptureFixture<DeviceRootTest>;

}  // namespace capturetest
}  // namespace android
