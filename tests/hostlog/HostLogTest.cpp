// The host log sink: one line per entry in the store, whole even with many writers, and usable
// from a child forked while other threads log.

#define LOG_TAG "ZuDiagnoseService"

#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <log/log.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/HostLog.h>
#include <zuhost/PropertyStore.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

class HostLogTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        installHostLogSink(false);
    }
    // The lines of |buffer|'s ring, oldest first.
    std::vector<std::string> storeLines(const std::string& buffer = "main") {
        std::vector<std::string> lines;
        std::istringstream in(readFile(previousHostLogFile(buffer)) +
                              readFile(hostLogFile(buffer)));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(HostLogTest, WritesOneEscapedLinePerEntry) {
    __android_log_print(ANDROID_LOG_WARN, "ZuDiagnoseService", "two\nlines \\ here");
    __android_log_buf_print(LOG_ID_RADIO, ANDROID_LOG_INFO, "Radio", "on radio");
    std::vector<std::string> main = storeLines();
    ASSERT_EQ(main.size(), 1u);
    std::regex line(
        R"((\d+)\.(\d{9}) (\d+) (\d+) (\d+) 5 ZuDiagnoseService\ttwo\\nlines \\\\ here)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(main[0], m, line)) << main[0];
    EXPECT_EQ(std::stoi(m[3]), getpid());
    EXPECT_EQ(std::stoi(m[4]), gettid());
    ASSERT_EQ(storeLines("radio").size(), 1u);
    EXPECT_NE(storeLines("radio")[0].find("Radio\ton radio"), std::string::npos);
    EXPECT_EQ(hostLogFile("nonsense"), "");
}

TEST_F(HostLogTest, ConcurrentWritersNeverInterleave) {
    constexpr int kThreads = 4, kLines = 500;
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) ALOGI("t%d %s", t, payload.c_str());
        });
    }
    pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < kLines; ++i) ALOGI("c %s", payload.c_str());
        _exit(0);
    }
    for (auto& thread : threads) thread.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::vector<std::string> lines = storeLines();
    EXPECT_EQ(lines.size(), size_t{(kThreads + 1) * kLines});
    for (const std::string& line : lines) {
        ASSERT_EQ(line.substr(line.size() - payload.size()), payload) << line;
    }
}

// A child forked while other threads are in the middle of logging must be able to log: the
// sink takes no lock that a thread of the parent could have held at the fork, also when it
// echoes each line to standard error (whose time formatting takes the C library's time-zone
// lock).
class ForkedChildLogTest : public HostLogTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        HostLogTest::SetUp();
        // The parent's threads log as fast as they can: the largest ring keeps every line.
        ASSERT_EQ(hostprops::setProperty("persist.logd.size.main", "256M"),
                  hostprops::SetResult::Ok);
        mEcho = path("/echo");
        int fd = open(mEcho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        mSavedStderr = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        installHostLogSink(GetParam());
    }
    void TearDown() override {
        installHostLogSink(false);
        dup2(mSavedStderr, STDERR_FILENO);
        close(mSavedStderr);
        HostLogTest::TearDown();
    }
    std::string mEcho;
    int mSavedStderr = -1;
};

TEST_P(ForkedChildLogTest, ChildLogsWhileParentThreadsLog) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) ALOGI("parent busy");
        });
    }
    for (int round = 0; round < 50; ++round) {
        pid_t child = fork();
        if (child == 0) {
            alarm(20);  // the watchdog: a hung child dies of SIGALRM
            ALOGI("child %d", round);
            _exit(0);
        }
        int status = 0;
        bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
        if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
        ASSERT_TRUE(ended) << "child " << round << " hung while logging";
    }
    stop = true;
    for (auto& thread : threads) thread.join();
    size_t childLines = 0;
    for (const std::string& line : storeLines()) childLines += line.find("\tchild ") != line.npos;
    EXPECT_EQ(childLines, 50u);
    size_t echoed = 0;
    std::istringstream echo(readFile(mEcho));
    for (std::string line; std::getline(echo, line);) echoed += line.find(": child ") != line.npos;
    EXPECT_EQ(echoed, GetParam() ? 50u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Echo, ForkedChildLogTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AlsoOnStderr" : "StoreOnly";
                         });

}  // namespace
}  // namespace testing
}  // namespace android
