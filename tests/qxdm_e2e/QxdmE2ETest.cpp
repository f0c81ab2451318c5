// The one end-to-end run of the modem log capture in real time: the real zudiagnose-device run,
// the real zudiagnosed its init starts from zudiagnosed.rc and the real 30-second capture timer
// on a fresh, provisioned root.

#include <android-base/properties.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>

#include "Programs.h"
#include "Wire.h"
#include "support/DeviceRootTest.h"

extern char** environ;

namespace android {
namespace testing {
namespace {

// The positions of |wanted| in |lines|, each found after the one before; empty when one is
// missing.
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted,
             std::string* missing) {
    size_t at = 0;
    for (const std::string& line : wanted) {
        while (at < lines.size() && lines[at] != line) ++at;
        if (at == lines.size()) {
            *missing = line;
            return false;
        }
        ++at;
    }
    return true;
}

class QxdmE2ETest : public DeviceRootTest {
protected:
    void TearDown() override {
        if (mSimulator > 0) {
            // SIGTERM first: the simulator stops the daemon it started.
            kill(mSimulator, SIGTERM);
            if (!waitUntil([&] { return waitpid(mSimulator, nullptr, WNOHANG) == mSimulator; })) {
                kill(mSimulator, SIGKILL);
                reapProgram(mSimulator);
            }
        }
        DeviceRootTest::TearDown();
    }
    pid_t mSimulator = -1;
};

TEST_F(QxdmE2ETest, OneRequestEndsWithTheLogCopiedAndTheFlagBackAtNo) {
    pid_t provision = spawnProgram({ZUDIAGNOSE_DEVICE_BIN, "--root", mRoot, "provision"},
                                   mRoot + "/provision.out");
    ASSERT_EQ(reapProgram(provision), 0) << readFile(mRoot + "/provision.out");
    mSimulator =
        spawnProgram({ZUDIAGNOSE_DEVICE_BIN, "--root", mRoot, "run", "--log-interval", "100"},
                     mRoot + "/simulator.out");
    ASSERT_GT(mSimulator, 0);
    // The simulator's init starts zudiagnosed.
    ASSERT_TRUE(waitUntil([&] {
        int fd = wire::connectTo(mRoot + "/dev/socket/zudiagnose", 1000);
        if (fd >= 0) close(fd);
        return fd >= 0;
    })) << readFile(mRoot + "/simulator.out");

    ToolResult result = runTool(mRoot, {"saveQxdmLog", "12", "MASK"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0\n");
    // The settings are there as soon as the call returns.
    EXPECT_EQ(hostprops::getProperty("persist.sys.qxdm").value_or(""), "yes");
    EXPECT_EQ(hostprops::getProperty("vendor.zudiagnose.qxdm.mask").value_or(""), "MASK");
    EXPECT_EQ(hostprops::getProperty("persist.vendor.diag.max.num").value_or(""), "2");

    // A second request during the capture is turned away with 0.
    result = runTool(mRoot, {"saveQxdmLog", "13", "OTHER"});
    EXPECT_EQ(result.out, "0\n");
    EXPECT_EQ(
        countLogMessages(mRoot, "saveQxdmLog: type = 13, qxdm log is running, return directly"),
        1u);

    // 30 s of capture, then the finishing sequence; both copies answer at once.
    ASSERT_TRUE(base::WaitForProperty("persist.sys.qxdm", "no", std::chrono::seconds(90)));
    const std::string closing = "timer_func: catch qxdm log for type = 12 successfully";
    ASSERT_TRUE(
        waitUntil([&] { return countLogMessages(mRoot, closing) == 1; }, std::chrono::seconds(10)));

    std::string missing;
    EXPECT_TRUE(inOrder(
        logMessages(mRoot),
        {"saveQxdmLog: trying to catch qxdm log for type = 12", "setitimer success",
         "begin kill diag_mdlog service",
         "begin copy qxdm log from /data/vendor/diag_logs to /sdcard/oem_log/diag_logs",
         "finish to copy qxdm log to /sdcard/oem_log/diag_logs",
         "begin copy qxdm log from /sdcard/oem_log/diag_logs to /sdcard/zudiagnose/qxdm_logs",
         "finish to copy qxdm log from /sdcard/oem_log/diag_logs to /sdcard/zudiagnose/qxdm_logs",
         closing},
        &missing))
        << "missing or out of order: " << missing;
    EXPECT_EQ(countLogMessages(mRoot, "copy qxdm log to /sdcard/oem_log/diag_logs failed"), 0u);
    EXPECT_EQ(countLogMessages(mRoot, "copy qxdm log to /sdcard/zudiagnose/qxdm_logs failed"), 0u);

    const std::vector<std::string> files = filesBelow(path("/sdcard/zudiagnose/qxdm_logs/12"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(filesBelow(path("/sdcard/oem_log/diag_logs")), files);
    const std::string session = std::filesystem::path(files[0]).parent_path().string();
    EXPECT_FALSE(
        readFile(path("/sdcard/zudiagnose/qxdm_logs/12/" + session + "/diag_log.qmdl")).empty());
    EXPECT_NE(readFile(path("/sdcard/zudiagnose/qxdm_logs/12/" + session + "/mdlog_settings.txt"))
                  .find("vendor.zudiagnose.qxdm.mask=MASK\n"),
              std::string::npos);

    kill(mSimulator, SIGTERM);
    EXPECT_EQ(reapProgram(mSimulator), 0) << readFile(mRoot + "/simulator.out");
    mSimulator = -1;
}

}  // namespace
}  // namespace testing
}  // namespace android
