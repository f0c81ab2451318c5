#include <android-base/properties.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ArmedWatch.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace hostprops {
namespace {

using android::base::WaitForProperty;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::writeFile;

// Long enough never to pass on a loaded machine; only a lost wake-up would reach it.
constexpr milliseconds kGenerous(10000);
constexpr milliseconds kShort(100);

class WaitForPropertyTest : public testing::DeviceRootTest {
protected:
    // Runs WaitForProperty on its own thread while |act| runs here; returns its answer.
    bool waitWhile(const std::string& key, const std::string& expected, milliseconds limit,
                   const std::function<void()>& act) {
        bool seen = false;
        std::thread waiter([&] { seen = WaitForProperty(key, expected, limit); });
        act();
        waiter.join();
        return seen;
    }
};

TEST_F(WaitForPropertyTest, ValueAlreadyThereAnswersAtOnce) {
    ASSERT_EQ(setProperty("vendor.copy.qxdmlog.status", "done"), SetResult::Ok);
    EXPECT_TRUE(WaitForProperty("vendor.copy.qxdmlog.status", "done", kShort));
}

TEST_F(WaitForPropertyTest, SeesAValueSetByAnotherThread) {
    // Many rounds with the write racing the arming of the watch: a lost wake-up would leave
    // the waiter until its limit and answer false.
    for (int round = 0; round < 50; ++round) {
        std::string expected = "v" + std::to_string(round);
        EXPECT_TRUE(waitWhile("persist.vendor.qxdm.copylog", expected, kGenerous,
                              [&] {
                                  ASSERT_EQ(setProperty("persist.vendor.qxdm.copylog", expected),
                                            SetResult::Ok);
                              }))
            << "round " << round;
    }
}

TEST_F(WaitForPropertyTest, SeesAValueSetByAnotherProcess) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(WaitForProperty("test.remote", "1", kGenerous) ? 0 : 1);
    for (const char* value : {"0", "other", "1"}) {
        EXPECT_EQ(setProperty("test.remote", value), SetResult::Ok);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(WaitForPropertyTest, WaitsForEverWithTheLargestLimit) {
    EXPECT_TRUE(waitWhile("test.forever", "yes", milliseconds::max(), [] {
        EXPECT_TRUE(testing::waitUntil(testing::holdsInotifyWatch)) << "the waiter never waited";
        ASSERT_EQ(setProperty("test.forever", "yes"), SetResult::Ok);
    }));
}

TEST_F(WaitForPropertyTest, OtherValuesAndKeysDoNotEndTheWaitBeforeItsLimit) {
    auto start = steady_clock::now();
    EXPECT_FALSE(waitWhile("test.awaited", "done", kShort, [] {
        ASSERT_EQ(setProperty("test.awaited", "almost"), SetResult::Ok);
        ASSERT_EQ(setProperty("test.awaited.other", "done"), SetResult::Ok);
        ASSERT_EQ(setProperty("test.awaite", "done"), SetResult::Ok);
    }));
    EXPECT_GE(steady_clock::now() - start, kShort);
}

TEST_F(WaitForPropertyTest, ZeroAndNegativeLimitsOnlyLook) {
    EXPECT_FALSE(WaitForProperty("test.none", "x", milliseconds(0)));
    EXPECT_FALSE(WaitForProperty("test.none", "x", milliseconds(-5)));
    ASSERT_EQ(setProperty("test.none", "x"), SetResult::Ok);
    EXPECT_TRUE(WaitForProperty("test.none", "x", milliseconds(0)));
}

TEST_F(WaitForPropertyTest, UnsetReadsAsEmpty) {
    EXPECT_TRUE(WaitForProperty("test.unset", "", kShort));
    ASSERT_EQ(setProperty("test.cleared", "x"), SetResult::Ok);
    EXPECT_TRUE(waitWhile("test.cleared", "", kGenerous, [] { clearVolatileProperties(); }));
}

TEST_F(WaitForPropertyTest, SurvivesItsDirectoryBeingRemoved) {
    ASSERT_EQ(setProperty("test.gone", "before"), SetResult::Ok);
    EXPECT_TRUE(waitWhile("test.gone", "after", kGenerous, [&] {
        EXPECT_TRUE(testing::waitUntil(testing::holdsInotifyWatch)) << "the waiter never waited";
        std::filesystem::remove_all(path("/dev/__properties__"));
        ASSERT_EQ(setProperty("test.gone", "after"), SetResult::Ok);
    }));
}

TEST_F(WaitForPropertyTest, BadKeysAndAMissingRootAnswerFalseAtOnce) {
    for (const char* key : {"", "../x", "a..b", "ctl.start"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(WaitForProperty(key, "", milliseconds::max()));
    }
    setenv("ZUDIAGNOSE_ROOT", (mRoot + "/missing").c_str(), 1);
    EXPECT_FALSE(WaitForProperty("test.x", "x", milliseconds::max()));
    // Without a store every property is unset, which reads as "".
    EXPECT_TRUE(WaitForProperty("test.x", "", milliseconds::max()));
}

}  // namespace
}  // namespace hostprops
}  // namespace android

namespace android {
namespace hostprops {
namespace {

using testing::openDescriptors;

class StoreDescriptorTest : public testing::DeviceRootTest {};

TEST_F(StoreDescriptorTest, WaitsAndTakesCloseEveryDescriptorOnEveryPath) {
    size_t before = openDescriptors();
    ASSERT_EQ(setProperty("test.seen", "1"), SetResult::Ok);
    EXPECT_TRUE(android::base::WaitForProperty("test.seen", "1", milliseconds(10)));
    EXPECT_FALSE(android::base::WaitForProperty("test.seen", "2", milliseconds(10)));
    EXPECT_FALSE(android::base::WaitForProperty("bad..key", "2", milliseconds(10)));
    ASSERT_EQ(setProperty("ctl.start", "svc"), SetResult::Ok);
    EXPECT_TRUE(takeControlRequest(milliseconds(10)).has_value());
    EXPECT_FALSE(takeControlRequest(milliseconds(10)).has_value());
    writeFile(path("/dev/__properties__/test.half"), "x");
    EXPECT_FALSE(android::base::WaitForProperty("test.half", "y", milliseconds(10)));
    setenv("ZUDIAGNOSE_ROOT", (mRoot + "/missing").c_str(), 1);
    EXPECT_FALSE(android::base::WaitForProperty("test.seen", "1", milliseconds(10)));
    EXPECT_FALSE(takeControlRequest(milliseconds(10)).has_value());
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace hostprops
}  // namespace android
