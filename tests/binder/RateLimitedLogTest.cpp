// The rate-limited log line: one line per interval goes through, the rest are counted and the
// count is logged before the next line (or on flush once the interval is over).

#include <android/log.h>
#include <gtest/gtest.h>
#include <zuhost/RateLimitedLog.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace android {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct Step {
    // Milliseconds since the start of the test, not since the step before, so a case lists them in
    // rising order.
    int atMs;    // the fake clock's reading
    bool flush;  // flush() instead of log("failure N")
};

// One run of the logger. The expected messages include the count lines, in order. The number in
// "failure N" is the step's index and flush steps use up an index too: with a flush as step 0, the
// first line is "failure 1".
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

// Steps log "failure <index>"; the interval is 1000 ms.
const Case kCases[] = {
    {"FirstLineGoesThrough", {{0, false}}, {"failure 0"}},
    {"RepeatsWithinTheIntervalAreCounted",
     {{0, false}, {10, false}, {999, false}, {1000, false}},
     {"failure 0", "test: 2 similar messages suppressed", "failure 3"}},
    {"NothingHeldBackNoCountLine", {{0, false}, {5000, false}}, {"failure 0", "failure 1"}},
    {"FlushWaitsForTheInterval",
     {{0, false}, {1, false}, {500, true}, {1000, true}, {1001, false}, {1500, true}},
     {"failure 0", "test: 1 similar messages suppressed"}},
    {"FlushStartsANewInterval",
     {{0, false}, {1, false}, {1000, true}, {1500, false}, {2000, false}},
     {"failure 0", "test: 1 similar messages suppressed", "test: 1 similar messages suppressed",
      "failure 4"}},
    {"FlushWithNothingHeldBackLogsNothing", {{0, true}, {0, false}, {2000, true}}, {"failure 1"}},
};

// gtest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RateLimitedLogTest : public ::testing::TestWithParam<Case> {
protected:
    // gtest builds a new fixture for each case, so the capture exists before the test body creates
    // its logger.
    LogCapture mLog;
};

TEST_P(RateLimitedLogTest, LinesThatGoThrough) {
    steady_clock::time_point now = steady_clock::now();
    const steady_clock::time_point start = now;
    // The clock lambda holds now by reference, so assigning now below moves the logger's time
    // without sleeping.
    RateLimitedLog log(ANDROID_LOG_ERROR, "ZuDiagnoseService", "test", milliseconds(1000),
                       [&] { return now; });
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        now = start + milliseconds(steps[i].atMs);
        if (steps[i].flush) {
            log.flush();
        } else {
            log.log("failure %zu", i);
        }
    }
    // Comparing the whole list also catches an extra, missing or misplaced line.
    EXPECT_EQ(mLog.messages(), GetParam().expected);
    // Count lines must carry the same priority and tag as the lines they stand for.
    for (const CapturedLine& line : mLog.lines()) {
        EXPECT_EQ(line.priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(line.tag, "ZuDiagnoseService");
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, RateLimitedLogTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // gtest accepts only letters, digits and underscores here, and each
                             // name must be unique.
                             return std::string(info.param.name);
                         });

// Many threads at once: exactly one line goes through and every other is counted, once.
TEST(RateLimitedLogThreadsTest, EveryLineIsLoggedOrCountedOnce) {
    LogCapture capture;
    // Stays at 0 while the threads run, so all their calls fall within one interval.
    std::atomic<int> clockMs{0};
    const steady_clock::time_point start = steady_clock::now();
    RateLimitedLog log(ANDROID_LOG_WARN, "ZuDiagnoseService", "test", milliseconds(1000),
                       [&] { return start + milliseconds(clockMs.load()); });
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kLines; ++i) log.log("busy");
        });
    }
    // Joining first matters: a call made after the clock moves could let a second "busy" through
    // or miss the flushed count.
    for (std::thread& thread : threads) thread.join();
    clockMs = 1000;
    log.flush();
    // 4 * 500 = 2000 calls, one of them logged, leaves 1999 counted. The text is the same in every
    // thread, so it doesn't matter which one gets through.
    std::vector<std::string> expected = {
        "busy", "test: " + std::to_string(kThreads * kLines - 1) + " similar messages suppressed"};
    EXPECT_EQ(capture.messages(), expected);
}

}  // namespace
}  // namespace android
