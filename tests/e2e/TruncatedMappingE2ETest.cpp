// The files every process on a device root maps shared, truncated while the daemon serves a
// flood of reports: R/dev/log/rotation.lock (the log store's shared state) and
// R/dev/.property_serials (the property area). A touch of a page past a shrunk file's end would
// be SIGBUS; the daemon must live on, answer every call, and go on logging and storing.

#include <binder/IServiceManager.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zudiagnose/IZuDiagnoseServer.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Programs.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

using std::chrono::milliseconds;
using testing::countLogMessages;
using testing::Daemon;
using testing::runTool;
using testing::ToolResult;

constexpr int kClients = 4;
constexpr int kTruncations = 20;
constexpr int32_t kType = 12;

class TruncatedMappingE2ETest : public testing::DeviceRootTest,
                                public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        setFeature(true);
    }
};

TEST_P(TruncatedMappingE2ETest, TheDaemonLivesOnAndAnswersEveryCall) {
    std::unique_ptr<Daemon> daemon = Daemon::start(mRoot);
    ASSERT_NE(daemon, nullptr);
    const std::string file = path(GetParam());
    std::atomic<bool> done{false};
    std::atomic<int> answered{0}, refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            sp<IZuDiagnoseServer> service = IZuDiagnoseServer::asInterface(
                defaultServiceManager()->checkService(String16("zudiagnose")));
            if (service == nullptr) {
                ++refused;
                return;
            }
            while (!done.load()) (service->addIssueCount(kType, 1) == 0 ? answered : refused)++;
        });
    }
    // Truncated again and again while the calls come, each time after the daemon had time to
    // map the file anew or grow it back.
    for (int i = 0; i < kTruncations; ++i) {
        ASSERT_EQ(truncate(file.c_str(), 0), 0) << file << ": " << strerror(errno);
        std::this_thread::sleep_for(milliseconds(20));
    }
    done = true;
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_GT(answered.load(), 0);
    int status = 0;
    EXPECT_EQ(waitpid(daemon->pid(), &status, WNOHANG), 0)
        << "the daemon ended, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // Still served, stored and logged after the last truncation.
    ToolResult after = runTool(mRoot, {"readDiagData", std::to_string(kType)});
    EXPECT_EQ(after.out, "0\n") << after.err;
    EXPECT_TRUE(testing::waitUntil([&] {
        return countLogMessages(mRoot, "readDiagData: begin read diagnose data, type = 12") > 0;
    })) << "no line logged after the truncations";
}

INSTANTIATE_TEST_SUITE_P(Files, TruncatedMappingE2ETest,
                         ::testing::Values("/dev/log/rotation.lock", "/dev/.property_serials"),
                         [](const auto& info) {
                             return std::string(info.param) == "/dev/log/rotation.lock"
                                        ? "RotationLock"
                                        : "PropertySerials";
                         });

}  // namespace
}  // namespace android
