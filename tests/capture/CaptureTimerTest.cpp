// The capture timer on its own: one-shot expiry on its own thread, re-arming and disarming,
// the failed arming and an expiry that falls due while an earlier action still runs.

#include <errno.h>
#include <pthread.h>

#include <atomic>

#include "QxdmTestSupport.h"
#include "capture/CaptureTimer.h"

namespace android {
namespace testing {
namespace {

using std::chrono::seconds;

// Timers whose threads never end must never be destroyed; kept reachable for LeakSanitizer.
CaptureTimer& freshTimer() {
    // The vector is allocated once and never deleted, so no destructor runs at process exit while
    // a timer thread may still be using its timer.
    static std::vector<CaptureTimer*>* timers = new std::vector<CaptureTimer*>;
    timers->push_back(new CaptureTimer);
    return *timers->back();
}

std::atomic<int> gFirstRuns;
std::atomic<int> gSecondRuns;
std::atomic<int> gActive;
// Highest value gActive has reached since SetUp; above 1 would mean that two actions overlapped.
std::atomic<int> gMostActive;
std::atomic<bool> gOnArmingThread;
pthread_t gArmingThread;
std::mutex gHoldMutex;
std::condition_variable gHoldChanged;
bool gHold = false;  // guarded by gHoldMutex

void noteRun() {
    gOnArmingThread = pthread_equal(pthread_self(), gArmingThread) != 0;
    int active = ++gActive;
    int most = gMostActive.load();
    // A failed exchange reloads `most`, so the loop ends once this thread has stored its count or
    // another has stored one at least as high.
    while (active > most && !gMostActive.compare_exchange_weak(most, active)) {
    }
    std::unique_lock<std::mutex> lock(gHoldMutex);
    // Returns at once unless a test holds the actions. The wait releases the mutex, which lets
    // hold(false) get in, and the 10 s limit keeps a forgotten hold from blocking the thread for
    // good.
    gHoldChanged.wait_for(lock, seconds(10), [] { return !gHold; });
    --gActive;
}

void firstAction() {
    noteRun();
    // Counted only after noteRun() returns, so an action still being held does not show up in the
    // run count.
    ++gFirstRuns;
}

void secondAction() {
    noteRun();
    ++gSecondRuns;
}

class CaptureTimerTest : public QxdmCaptureTest {
protected:
    void SetUp() override {
        QxdmCaptureTest::SetUp();
        gFirstRuns = 0;
        gSecondRuns = 0;
        gActive = 0;
        gMostActive = 0;
        gArmingThread = pthread_self();
        hold(false);
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT may have left the hold on; lift it so that the
        // blocked action can finish.
        hold(false);
        QxdmCaptureTest::TearDown();
    }
    void advance(CaptureTimer& timer, std::chrono::milliseconds by) {
        // The time must move before the timer is told, or it would look at the old time.
        advanceTimer(by);
        timer.clockChanged();
    }
    static void hold(bool on) {
        std::lock_guard<std::mutex> lock(gHoldMutex);
        gHold = on;
        gHoldChanged.notify_all();
    }
};

TEST_F(CaptureTimerTest, ExpiresOnceOnItsOwnThread) {
    CaptureTimer& timer = freshTimer();
    ASSERT_TRUE(timer.arm(seconds(30), &firstAction));
    EXPECT_TRUE(timer.pending());
    advance(timer, seconds(30));
    ASSERT_TRUE(waitUntil([&] { return timer.expiries() == 1; }));
    // Read without a further wait: the expiry may be counted only once its action has returned.
    EXPECT_EQ(gFirstRuns, 1);
    EXPECT_FALSE(gOnArmingThread);
    EXPECT_FALSE(timer.pending());
}

TEST_F(CaptureTimerTest, ReArmingReplacesThePendingExpiry) {
    CaptureTimer& timer = freshTimer();
    ASSERT_TRUE(timer.arm(seconds(30), &firstAction));
    advance(timer, seconds(20));
    ASSERT_TRUE(timer.arm(seconds(30), &secondAction));
    advance(timer, seconds(10));  // the first arming's time is up, but it was dropped
    EXPECT_TRUE(timer.pending());
    // 50 s in total: the second arming was made at 20 s and runs for 30 s.
    advance(timer, seconds(20));
    ASSERT_TRUE(waitUntil([&] { return timer.expiries() == 1; }));
    EXPECT_FALSE(timer.pending());
    EXPECT_EQ(gFirstRuns, 0);
    EXPECT_EQ(gSecondRuns, 1);
}

TEST_F(CaptureTimerTest, DisarmDropsThePendingExpiry) {
    CaptureTimer& timer = freshTimer();
    ASSERT_TRUE(timer.arm(seconds(30), &firstAction));
    timer.disarm();
    EXPECT_FALSE(timer.pending());
    // A later arming still works after the drop.
    ASSERT_TRUE(timer.arm(seconds(1), &secondAction));
    // Passes both the new expiry at 1 s and the dropped one at 30 s, so a first action that
    // survived disarm() would be due too.
    advance(timer, seconds(30));
    ASSERT_TRUE(waitUntil([&] { return timer.expiries() == 1; }));
    EXPECT_EQ(gFirstRuns, 0);
    EXPECT_EQ(gSecondRuns, 1);
}

TEST_F(CaptureTimerTest, ArmingFailsWhenItsThreadCannotStart) {
    // Static because a lambda that captures nothing, as a plain function pointer needs, can still
    // reach it; reset by hand in case the test is repeated in one process.
    static int attempts;
    attempts = 0;
    mOs.startThread = [](pthread_t*, void* (*)(void*), void*) {
        ++attempts;
        return EAGAIN;
    };
    CaptureTimer& timer = freshTimer();
    EXPECT_FALSE(timer.arm(seconds(30), &firstAction));
    EXPECT_FALSE(timer.pending());
    EXPECT_EQ(attempts, 1);

    // The next arming tries again.
    mOs.startThread = realOsSeam().startThread;
    ASSERT_TRUE(timer.arm(seconds(30), &secondAction));
    advance(timer, seconds(30));
    ASSERT_TRUE(waitUntil([&] { return timer.expiries() == 1; }));
    EXPECT_EQ(gFirstRuns, 0);
    EXPECT_EQ(gSecondRuns, 1);
}

TEST_F(CaptureTimerTest, ExpiryDueDuringAnActionWaitsForIt) {
    CaptureTimer& timer = freshTimer();
    hold(true);
    ASSERT_TRUE(timer.arm(seconds(30), &firstAction));
    advance(timer, seconds(30));
    // Without this wait the next arm() could replace the first expiry before its action had begun.
    ASSERT_TRUE(waitUntil([&] { return timer.running(); }));

    ASSERT_TRUE(timer.arm(seconds(30), &secondAction));
    advance(timer, seconds(30));
    // Due at 60 s, yet still pending because the first action is held.
    EXPECT_TRUE(timer.pending());
    hold(false);
    ASSERT_TRUE(waitUntil([&] { return timer.expiries() == 2; }));
    EXPECT_EQ(gFirstRuns, 1);
    EXPECT_EQ(gSecondRuns, 1);
    EXPECT_EQ(gMostActive, 1);
}

}  // namespace
}  // namespace testing
}  // namespace android
