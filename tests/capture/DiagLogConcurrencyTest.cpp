// saveDiagLog called from several binder-like threads at once: the admission's map is only
// touched under mLock, and the capture children of one type, started close together, take
// turns on the type's files.

#include <thread>

#include "CaptureTestSupport.h"
#include "support/ForkAmongThreads.h"

namespace android {
namespace capturetest {
namespace {

// Every reading a minute after the one before, so each request is admitted in lock order.
int64_t minuteApart() { return gNow.fetch_add(kMinute) + kMinute; }

class DiagLogConcurrencyTest : public CaptureTest {};

TEST_F(DiagLogConcurrencyTest, ThreadsShareTheWindowAndTheFiles) {
    // Each request forks while the other threads allocate on their way in.
    if (testing::kForkAmongAllocatingThreadsMayHang) {
        GTEST_SKIP() << testing::kForkAmongAllocatingThreadsSkip;
    }
    installFakeLogcat();
    testing::writeFile(path("/capture"), "1");
    mOs.realtimeNow = &minuteApart;
    constexpr int kThreads = 4;
    constexpr int kRequests = 5;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRequests; ++i) {
                if (mService->saveDiagLog(21) != 0) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    reapChildren();

    // Twenty whole captures: each log and all ten generations hold exactly one capture's line.
    for (int log = 0; log < 4; ++log) {
        const std::string file = typeDir(21) + "/" + kLogs[log];
        EXPECT_EQ(testing::readFile(file), fakeLine(1, log));
        for (int g = 1; g <= 10; ++g) {
            EXPECT_EQ(testing::readFile(file + "." + std::to_string(g)), fakeLine(1, log)) << g;
        }
    }
    // One first-time line for the type, no too-frequent warning.
    int firstTime = 0;
    for (const std::string& message : mLog.messages()) {
        if (message == "saveDiagLog: type = 21 is the first time to save log") ++firstTime;
        EXPECT_EQ(message.find("too frequently"), std::string::npos) << message;
    }
    EXPECT_EQ(firstTime, 1);
}

}  // namespace
}  // namespace capturetest
}  // namespace android
