// zudiagnose as a device builds it (zudiagnose-on-device: DeviceMain.cpp and the device's side of
// the service connection) against the real zudiagnosed: the seven operations through the
// service manager's checkService and the IZuDiagnoseServer proxy, dump, verify and help, and
// none of the host's commands. The binder stand-in finds the daemon of $ZUDIAGNOSE_ROOT, as
// libbinder finds the device's.

#include <IssueStorageItem.h>

#include "Programs.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

using testing::Daemon;
using testing::runProgram;
using testing::ToolResult;

class DeviceToolE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        setFeature(true);
        testing::makeDirs(path("/mnt/vendor/persist/ZuDiagnose"));
        testing::writeFile(path(kRawDevicePath), std::string(1 << 20, '\0'));
    }
    ToolResult device(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ZUDIAGNOSE_ON_DEVICE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(mRoot, argv);
    }
    bool stored(int type) {
        std::string line =
            "~IssueItem: Destructor of IssueItem object, type id = " + std::to_string(type);
        return testing::waitUntil([&] { return testing::countLogMessages(mRoot, line) > 0; });
    }
};

TEST_F(DeviceToolE2ETest, OperationsReachTheServiceAndTheDecoderReadsItsFile) {
    std::unique_ptr<Daemon> daemon = Daemon::start(mRoot);
    ASSERT_NE(daemon, nullptr);
    ToolResult written = device({"-q", "writeDiagData", "5", "from the shell"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "0\n");
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(device({"-q", "addIssueCount", "5", "2"}).out, "0\n");
    EXPECT_EQ(device({"-q", "readDiagData", "5"}).out, "0\n");
    ASSERT_TRUE(stored(5));

    // The device's paths are absolute: the decoder is named the root's file here.
    const std::string file = path(kDiagFilePath), mirror = path(kRawDevicePath);
    ToolResult dumped = device({"dump", "--history", "--type", "5", file});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_NE(dumped.out.find("from the shell"), std::string::npos) << dumped.out;
    ToolResult verified = device({"verify", file, mirror});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(device({"verify", "--repair"}).exitCode, 2);
    EXPECT_EQ(device({"-q", "writeDiagData", "five", "x"}).exitCode, 2);
}

TEST_F(DeviceToolE2ETest, SaysWhenTheServiceIsNotRunning) {
    ToolResult result = device({"writeDiagData", "5", "x"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err,
              "zudiagnose: writeDiagData: the service manager has no \"zudiagnose\": zudiagnosed "
              "is not running (getprop init.svc.zudiagnosed)\n");
}

TEST_F(DeviceToolE2ETest, HasNoneOfTheHostsCommands) {
    ToolResult help = device({"help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* present : {"addIssueCount", "setIssueNumber", "writeDiagData", "setDiagData",
                                "saveDiagLog", "saveQxdmLog", "readDiagData", "dump", "verify"}) {
        EXPECT_NE(help.out.find(present), std::string::npos) << present;
    }
    for (const char* hostOnly : {"getprop", "setprop", "logcat", "export", "report", "--root"}) {
        EXPECT_EQ(device({hostOnly}).exitCode, 2) << hostOnly;
        EXPECT_EQ(help.out.find(hostOnly), std::string::npos) << hostOnly << " in:\n" << help.out;
    }
}

}  // namespace
}  // namespace android
