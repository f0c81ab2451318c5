// End to end: a device root given as a relative path, one that a shell would read as a variable
// assignment ("a=b"), works as any other: every program makes it absolute before use, so the
// capture's command lines run the root's real logcat and the logs hold what it printed.
//
// The daemon measures the real free space of R/data, so as root R/data is a tmpfs (which costs
// nothing until written); otherwise the suite needs 5 GiB free where it runs.

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>

#include "Programs.h"
#include "support/CaptureSpace.h"
#include "support/DeviceRootTest.h"
#include "support/ProcessStatus.h"

namespace android {
namespace {

using testing::Daemon;
using testing::readFile;
using testing::runProgram;
using testing::runTool;
using testing::ToolResult;
using testing::waitUntil;

int modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Runs in the test's own folder, where the relative root "a=b" lands.
class RelativeRootE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        mHome = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(mHome, 0);
        ASSERT_EQ(chdir(mRoot.c_str()), 0);
        mAbsolute = mRoot + "/" + kRelative;
        mSpace = std::make_unique<testing::CaptureSpace>(mAbsolute + "/data");
        if (!mSpace->skipReason().empty()) GTEST_SKIP() << mSpace->skipReason();
        // Only the programs see the root, and only as the relative path.
        unsetenv("ZUDIAGNOSE_ROOT");
        ToolResult provision =
            runProgram(kRelative, {ZUDIAGNOSE_DEVICE_BIN, "--root", kRelative, "provision"});
        ASSERT_EQ(provision.exitCode, 0) << provision.err;
        EXPECT_EQ(provision.out, "provisioned " + mAbsolute + "\n");
    }
    void TearDown() override {
        mDaemon.reset();
        mSpace.reset();
        if (mHome >= 0) {
            EXPECT_EQ(fchdir(mHome), 0);
            close(mHome);
        }
        setenv("ZUDIAGNOSE_ROOT", mRoot.c_str(), 1);
        testing::DeviceRootTest::TearDown();
    }

    static constexpr const char* kRelative = "a=b";
    std::string mAbsolute;
    int mHome = -1;
    std::unique_ptr<testing::CaptureSpace> mSpace;
    std::unique_ptr<Daemon> mDaemon;
};

TEST_F(RelativeRootE2ETest, RootThatLooksLikeAnAssignmentCapturesRealLogs) {
    mDaemon = Daemon::start(kRelative);
    ASSERT_NE(mDaemon, nullptr);
    ToolResult result = runTool(kRelative, {"saveDiagLog", "12"});
    EXPECT_EQ(result.out, "0\n") << result.err;
    EXPECT_EQ(result.exitCode, 0);
    const std::string dir = mAbsolute + "/data/zudiagnose/12";
    ASSERT_TRUE(waitUntil([&] { return modeOf(dir + "/kernel_log") == 0770; }));
    const std::string android = readFile(dir + "/android_log");
    EXPECT_NE(android.find("ZuDiagnoseService: saveDiagLog: type = 12"), std::string::npos)
        << "android_log:\n"
        << android << "\ndaemon:\n"
        << readFile(std::string(kRelative) + "/zudiagnosed.stderr");
    // Nothing was created beside the root by a command line read another way.
    EXPECT_NE(access((mRoot + "/data").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace android
