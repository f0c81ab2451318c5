#include <android-base/file.h>
#include <android-base/parseint.h>
#include <android-base/properties.h>
#include <android-base/strings.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ArmedWatch.h"
#include "ChildProcesses.h"
#include "support/DeviceRootTest.h"
#include "support/ProcessStatus.h"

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

// The kernel tells the watches on a directory of a change one after the other, in an order of
// its own, once the change is made: a waiter's own watch may learn of a new value before the
// property cache's watch has. These rounds make that order come often: other watches on the
// directory lengthen the kernel's round of telling, and new ones made before the cache's watch
// (a new one in each process) and before each waiter's watch shift the places in it.
constexpr int kRaceProcesses = 12;
constexpr int kRaceRounds = 100;
constexpr size_t kShuffled = 8;
// Far above the time a round takes, even under load.
constexpr milliseconds kRoundLimit(1000);

// How many other watches to make: at most an eighth of the inotify instances a user may have,
// as other tests run beside this one.
int bystanderCount() {
    std::string text;
    int limit = 128;
    if (android::base::ReadFileToString("/proc/sys/fs/inotify/max_user_instances", &text)) {
        android::base::ParseInt(android::base::Trim(text), &limit);
    }
    return std::min(96, limit / 8);
}

// A watch on |dir| whose events nobody reads.
android::base::unique_fd watchDirectory(const std::string& dir) {
    android::base::unique_fd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd.ok() && inotify_add_watch(fd.get(), dir.c_str(), IN_MOVED_TO) < 0) fd.reset();
    return fd;
}

// Whether the thread |tid| of this process sleeps, as the waiter does in poll(2).
bool isSleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// One process's rounds: a waiter thread waits for "<process>.<round>", which this thread sets once
// the waiter sleeps. True when the waiter saw every value in time.
bool raceRounds(const std::string& key, const std::string& dir, int process) {
    // So that each process's cache has its watch at another place in the kernel's order.
    std::vector<android::base::unique_fd> before;
    for (int i = 0; i < process; ++i) before.push_back(watchDirectory(dir));
    getProperty(key);  // the cache's watch is made here
    auto value = [process](int round) {
        return std::to_string(process) + "." + std::to_string(round);
    };
    std::atomic<int> answered{-1};
    std::atomic<pid_t> waiterTid{0};
    std::atomic<bool> missed{false};
    std::thread waiter([&] {
        waiterTid = gettid();
        std::vector<android::base::unique_fd> shuffled(kShuffled);
        for (int round = 0; round < kRaceRounds && !missed; ++round) {
            shuffled[round % kShuffled] = watchDirectory(dir);  // moves the waiter's own
            if (!WaitForProperty(key, value(round), kRoundLimit)) missed = true;
            answered = round;
        }
    });
    for (int round = 0; round < kRaceRounds; ++round) {
        while (answered < round - 1 || waiterTid == 0) std::this_thread::yield();
        if (missed) break;
        while (answered < round && !isSleeping(waiterTid)) std::this_thread::yield();
        if (setProperty(key, value(round)) != SetResult::Ok) missed = true;
    }
    waiter.join();
    return !missed;
}

TEST_F(WaitForPropertyTest, NeverMissesAValueSetWhileItWaits) {
    const std::string key = "persist.vendor.qxdm.copylog";
    ASSERT_EQ(setProperty(key, "start"), SetResult::Ok);
    std::string dir = path("/data/property/persist");
    std::vector<android::base::unique_fd> bystanders;
    for (int i = bystanderCount(); i > 0; --i) bystanders.push_back(watchDirectory(dir));
    for (int process = 0; process < kRaceProcesses; ++process) {
        // Each in a process of its own, so each has a cache, and a watch, of its own.
        ASSERT_TRUE(testing::runInChildren(1, [&](int) { return raceRounds(key, dir, process); }))
            << "process " << process;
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

// Makes this process's user namespace one of its own that may hold no inotify instance, as when
// the user's instances are used up. Call only in a single-threaded child.
bool forbidInotify() {
    if (unshare(CLONE_NEWUSER) != 0) return false;
    bool mapped = android::base::WriteStringToFile("0 0 1", "/proc/self/uid_map") &&
                  android::base::WriteStringToFile("deny", "/proc/self/setgroups") &&
                  android::base::WriteStringToFile("0 0 1", "/proc/self/gid_map") &&
                  android::base::WriteStringToFile("0", "/proc/sys/user/max_inotify_instances");
    return mapped && android::base::unique_fd(inotify_init1(IN_CLOEXEC)) == -1;
}

TEST_F(WaitForPropertyTest, SeesAValueWithoutAWatch) {
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char forbidden = forbidInotify() ? 1 : 0;
        if (write(ready[1], &forbidden, 1) != 1 || !forbidden) _exit(2);
        _exit(WaitForProperty("test.unwatched", "1", kGenerous) ? 0 : 1);
    }
    close(ready[1]);
    char forbidden = 0;
    bool started = read(ready[0], &forbidden, 1) == 1 && forbidden;
    close(ready[0]);
    // Set only once the waiter sleeps (or has given up), so that it must look again.
    EXPECT_TRUE(testing::waitUntil([&] { return testing::processStatus(child).state != 'R'; }))
        << "the waiter never slept";
    EXPECT_EQ(setProperty("test.unwatched", "1"), SetResult::Ok);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!started) GTEST_SKIP() << "no user namespace without inotify here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the waiter without a watch answered " << status;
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
