// The queue's bound: 512 reports wait at most; a report that finds it full waits, with mLock
// released, until the worker has taken half of them, or 100 ms at most; dumpsys shows the
// queue's length and its peak.

#include <android/log.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ServiceTestSupport.h"
#include "service/OsSeam.h"
#include "support/Gate.h"

namespace android {
namespace testing {
namespace {

constexpr int kHeldType = 1;    // the worker is held at its line for this item
constexpr int kQueuedType = 2;  // the items that then fill the queue
constexpr int kLastType = 3;    // queued last at the end of a test: its end is the worker's

Gate* gRelease = nullptr;
std::atomic<bool> gWorkerHeld{false};
std::atomic<bool> gLastDestroyed{false};

// Holds the worker at "get issue item...1" until the test opens gRelease, and notes the end
// of the last item; drops every line.
void holdingLogger(const __android_logger_data*, const char* message) {
    if (strcmp(message, "~IssueItem: Destructor of IssueItem object, type id = 3") == 0) {
        gLastDestroyed = true;
    }
    if (strcmp(message, "threadLoop: get issue item...1") != 0) return;
    gWorkerHeld = true;
    gRelease->waitOpen();
}

class QueueBoundTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        setFeature(true);
        gRelease = &mRelease;
        gWorkerHeld = false;
        gLastDestroyed = false;
        __android_log_set_logger(holdingLogger);
        mService = start();
        // The worker takes the first item and stays at its line, so the queue then only grows.
        ASSERT_EQ(mService->addIssueCount(kHeldType, 1), 0);
        ASSERT_TRUE(waitUntil([] { return gWorkerHeld.load(); }));
    }
    // The worker lets go and stores what is queued before the next test captures lines.
    void TearDown() override {
        mRelease.open();
        mSeam.reset();
        EXPECT_EQ(mService->addIssueCount(kLastType, 1), 0);
        EXPECT_TRUE(waitUntil([] { return gLastDestroyed.load(); }));
        ServiceTest::TearDown();
    }
    // Only the worker lets a waiting report go on.
    void waitForTheWorkerOnly() {
        mOs = realOsSeam();
        mOs.queueWaitLimit = std::chrono::minutes(1);
        mSeam.emplace(mOs);
    }
    std::string dumped() {
        int fd = memfd_create("dump", MFD_CLOEXEC);
        mService->dump(fd, {});
        std::string text(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        close(fd);
        return text;
    }
    bool dumpShows(const std::string& queueLine) {
        return dumped().find("  queue: " + queueLine + "\n") != std::string::npos;
    }
    void fillTheQueue() {
        for (int i = 0; i < 512; ++i) ASSERT_EQ(mService->addIssueCount(kQueuedType, 1), 0);
        ASSERT_TRUE(dumpShows("512 reports waiting for the worker, at most 512 since start"))
            << dumped();
    }

    Gate mRelease;
    sp<ZuDiagnoseService> mService;
    OsSeam mOs;
    std::optional<ScopedOsSeam> mSeam;
};

TEST_F(QueueBoundTest, AReportFindingItFullWaitsUntilTheWorkerTookHalf) {
    waitForTheWorkerOnly();
    ASSERT_NO_FATAL_FAILURE(fillTheQueue());
    std::atomic<bool> returned{false};
    std::thread late([&] {
        EXPECT_EQ(mService->writeDiagData(kQueuedType, "the 513th"), 0);
        returned = true;
    });
    // It waits with mLock released: other operations of the service go on meanwhile.
    EXPECT_TRUE(dumpShows("512 reports waiting for the worker, at most 512 since start"));
    EXPECT_FALSE(returned.load());
    mRelease.open();
    late.join();
    EXPECT_TRUE(waitUntil([&] {
        return dumpShows("0 reports waiting for the worker, at most 512 since start");
    })) << dumped();
}

TEST_F(QueueBoundTest, AWorkerThatTakesNothingSlowsReportsButNeverStopsThem) {
    ASSERT_NO_FATAL_FAILURE(fillTheQueue());
    // The worker stays held: after its 100 ms the report is queued all the same.
    EXPECT_EQ(mService->writeDiagData(kQueuedType, "the 513th"), 0);
    EXPECT_TRUE(dumpShows("513 reports waiting for the worker, at most 513 since start"))
        << dumped();
}

TEST_F(QueueBoundTest, AReportBelowTheBoundNeverWaits) {
    waitForTheWorkerOnly();
    for (int i = 0; i < 511; ++i) ASSERT_EQ(mService->addIssueCount(kQueuedType, 1), 0);
    EXPECT_EQ(mService->writeDiagData(kQueuedType, "the 512th"), 0);
    EXPECT_TRUE(dumpShows("512 reports waiting for the worker, at most 512 since start"));
}

}  // namespace
}  // namespace testing
}  // namespace android
