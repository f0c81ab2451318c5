// The device's zudiagnose commands (DeviceServiceConnection.cpp, DeviceMirrorRepair.cpp and the
// commands as Android.bp builds them): each of the seven operations reaches the service through
// the service manager's checkService and the IZuDiagnoseServer proxy with its arguments as
// typed, a service that is not running is said, and verify --repair is refused. In-process, so
// it runs under qemu-arm too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ImageCommands.h"
#include "RemoteOperations.h"
#include "SocketServer.h"
#include "binder/ZuDiagnoseMock.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;
using Mock = NiceMock<testing::MockZuDiagnoseServer>;

struct OperationCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Mock&)> expect;  // the call the service must see, answering -1
};

class DeviceToolTest : public testing::DeviceRootTest {
protected:
    void TearDown() override {
        mServer.reset();
        testing::DeviceRootTest::TearDown();
    }
    void serve() {
        mServer = std::make_unique<SocketServer>();
        ASSERT_EQ(mServer->publish("zudiagnose", IInterface::asBinder(mMock)), NO_ERROR);
        ASSERT_EQ(mServer->start(2), NO_ERROR);
    }
    sp<Mock> mMock = new Mock();
    std::unique_ptr<SocketServer> mServer;
};

class DeviceOperationTest : public DeviceToolTest,
                            public ::testing::WithParamInterface<OperationCase> {};

// The service's -1 comes back as exit 1, so the test knows the answer is the service's own.
TEST_P(DeviceOperationTest, ReachesTheServiceThroughTheServiceManager) {
    const OperationCase& c = GetParam();
    c.expect(*mMock);
    serve();
    EXPECT_EQ(zudiagnose::runRemoteOperation(c.name, c.args, false), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Seven, DeviceOperationTest,
    ::testing::Values(
        OperationCase{"addIssueCount",
                      {"3", "-2"},
                      [](Mock& m) { EXPECT_CALL(m, addIssueCount(3, -2)).WillOnce(Return(-1)); }},
        OperationCase{"setIssueNumber",
                      {"4", "9"},
                      [](Mock& m) { EXPECT_CALL(m, setIssueNumber(4, 9)).WillOnce(Return(-1)); }},
        OperationCase{
            "writeDiagData",
            {"5", "from the shell"},
            [](Mock& m) {
                EXPECT_CALL(m, writeDiagData(5, StrEq("from the shell"))).WillOnce(Return(-1));
            }},
        OperationCase{
            "setDiagData",
            {"6", "desc", "2147483647"},
            [](Mock& m) {
                EXPECT_CALL(m, setDiagData(6, StrEq("desc"), 2147483647)).WillOnce(Return(-1));
            }},
        OperationCase{"saveDiagLog",
                      {"7"},
                      [](Mock& m) { EXPECT_CALL(m, saveDiagLog(7)).WillOnce(Return(-1)); }},
        OperationCase{
            "saveQxdmLog",
            {"8", "mask"},
            [](Mock& m) { EXPECT_CALL(m, saveQxdmLog(8, StrEq("mask"))).WillOnce(Return(-1)); }},
        OperationCase{
            "readDiagData",
            {"-2147483648"},
            [](Mock& m) { EXPECT_CALL(m, readDiagData(-2147483647 - 1)).WillOnce(Return(-1)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceToolTest, AServiceThatIsNotRunningIsSaid) {
    ::testing::internal::CaptureStderr();
    int status = zudiagnose::runRemoteOperation("readDiagData", {"5"}, false);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err,
              "zudiagnose: readDiagData: the service manager has no \"zudiagnose\": zudiagnosed "
              "is not running (getprop init.svc.zudiagnosed)\n");
}

TEST_F(DeviceToolTest, RepairIsAHostCommand) {
    std::ostringstream out, err;
    EXPECT_EQ(zudiagnose::runVerify({"--repair"}, out, err), 2);
    EXPECT_EQ(err.str(),
              "zudiagnose: verify: --repair mends a host's device root; on a device zudiagnosed "
              "mends its mirror itself at start-up\n");
}

TEST_F(DeviceToolTest, UsageNamesNoRoot) {
    ::testing::internal::CaptureStdout();
    zudiagnose::runRemoteOperation("writeDiagData", {"--help"}, false);
    std::string help = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(help.rfind("usage: zudiagnose writeDiagData TYPE DESC\n", 0), 0u) << help;
}

}  // namespace
}  // namespace android
