/*
 * Checks the queue that carries service control requests from property writers to the process that
 * takes them. Setting a ctl key adds a request and stores no property; takeControlRequest removes
 * the oldest one, waiting up to a limit. A writer that asks for an id can then wait for the answer
 * to that request. The last tests run several writers at once, in threads and then in processes,
 * with one taker that checks each writer's order.
 */
#include <cutils/properties.h>
#include <fcntl.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "ArmedWatch.h"
#include "ChildProcesses.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace hostprops {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A limit for waits that should succeed. They return as soon as the event comes, so its length
// costs time only on failure.
constexpr milliseconds kGenerous(10000);
// For a wait that is meant to run out, so the test always spends this long.
constexpr milliseconds kShort(100);

class ControlQueueTest : public testing::DeviceRootTest {};

TEST_F(ControlQueueTest, StartStopAndRestartAreQueuedNotStored) {
    EXPECT_EQ(property_set("ctl.start", "diag_mdlog_system_start"), 0);
    EXPECT_EQ(property_set("ctl.stop", "diag_mdlog_system_start"), 0);
    EXPECT_EQ(property_set("ctl.start", "copy_qxdm_log"), 0);
    EXPECT_EQ(property_set("ctl.restart", "zudiagnosed"), 0);
    EXPECT_EQ(getProperty("ctl.start"), std::nullopt);
    EXPECT_EQ(getProperty("ctl.restart"), std::nullopt);
    EXPECT_TRUE(listProperties().empty());

    // Requests come out in the order they were set, across different actions and services. The
    // empty id and false are what a plain property_set leaves, as its writer does not wait.
    const ControlRequest expected[] = {{"start", "diag_mdlog_system_start", "", false},
                                       {"stop", "diag_mdlog_system_start", "", false},
                                       {"start", "copy_qxdm_log", "", false},
                                       {"restart", "zudiagnosed", "", false}};
    for (const ControlRequest& want : expected) {
        // A zero limit is enough because the requests are already queued.
        auto got = takeControlRequest(milliseconds(0));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->action, want.action);
        EXPECT_EQ(got->service, want.service);
        EXPECT_FALSE(got->wantsAnswer);
    }
    EXPECT_EQ(takeControlRequest(milliseconds(0)), std::nullopt);
}

// init's answer reaches a writer that waits for it, once; a writer that does not wait gets
// none written, and a simulated reboot drops an answer nobody took.
TEST_F(ControlQueueTest, AnswersReachOnlyAWriterThatWaits) {
    struct Case {
        const char* key;
        std::string refusal;
    } cases[] = {{"ctl.start", "no service \"svc\""}, {"ctl.stop", ""}, {"ctl.restart", ""}};
    for (const Case& c : cases) {
        std::string id;
        // Passing a place for the id is what marks the request as wanting an answer.
        ASSERT_EQ(requestControl(c.key, "svc", &id), SetResult::Ok);
        auto request = takeControlRequest(milliseconds(0));
        ASSERT_TRUE(request.has_value());
        EXPECT_TRUE(request->wantsAnswer);
        EXPECT_EQ(request->id, id);
        answerControlRequest(*request, c.refusal);
        // An empty string is an answer too, meaning no refusal; nullopt means that no answer came.
        EXPECT_EQ(awaitControlAnswer(id, kGenerous), std::optional<std::string>(c.refusal))
            << c.key;
        // The first wait consumed the answer.
        EXPECT_EQ(awaitControlAnswer(id, milliseconds(0)), std::nullopt) << c.key;
    }
    EXPECT_EQ(requestControl("ctl.bogus", "svc", nullptr), SetResult::BadKey);
    // An ordinary property name is refused as well: only the control keys can make a request.
    EXPECT_EQ(requestControl("persist.x", "svc", nullptr), SetResult::BadKey);

    ASSERT_EQ(property_set("ctl.start", "svc"), 0);
    auto plain = takeControlRequest(milliseconds(0));
    ASSERT_TRUE(plain.has_value());
    // Answering a request that wants no answer is allowed and leaves nothing behind.
    answerControlRequest(*plain, "refused");
    EXPECT_EQ(awaitControlAnswer(plain->id, milliseconds(0)), std::nullopt);

    std::string id;
    ASSERT_EQ(requestControl("ctl.start", "svc", &id), SetResult::Ok);
    answerControlRequest(*takeControlRequest(milliseconds(0)), "");
    clearVolatileProperties();
    EXPECT_EQ(awaitControlAnswer(id, milliseconds(0)), std::nullopt);
}

// A writer that waits learns whether anyone serves: the lock the simulator's init holds.
TEST_F(ControlQueueTest, InitServesWhileItsLockIsHeld) {
    EXPECT_FALSE(initIsServing());
    testing::makeDirs(path("/dev"));
    int fd = open(initLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The file exists but nobody holds a lock on it, so its presence alone does not count as
    // serving.
    EXPECT_FALSE(initIsServing());
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // An open file description lock conflicts with other descriptors even within one process, so
    // initIsServing can see it from here. A classic process-owned lock would not conflict with its
    // own process. The zero l_len covers the whole file.
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &whole), 0);
    EXPECT_TRUE(initIsServing());
    // Closing the only descriptor releases the lock, as happens when the holder's process ends.
    close(fd);
    EXPECT_FALSE(initIsServing());
}

TEST_F(ControlQueueTest, OtherControlKeysAndOverlongNamesAreRefused) {
    EXPECT_EQ(setProperty("ctl.bogus", "svc"), SetResult::BadKey);
    EXPECT_EQ(setProperty("ctl.start.x", "svc"), SetResult::BadKey);
    // A value has room for 91 characters and the closing NUL, so 92 is the shortest length that is
    // too long.
    EXPECT_EQ(setProperty("ctl.start", std::string(92, 's')), SetResult::ValueTooLong);
    EXPECT_EQ(takeControlRequest(milliseconds(0)), std::nullopt);
}

TEST_F(ControlQueueTest, TakeWaitsForARequestAndHonoursItsLimit) {
    auto start = steady_clock::now();
    EXPECT_EQ(takeControlRequest(kShort), std::nullopt);
    EXPECT_GE(steady_clock::now() - start, kShort);

    std::thread writer([] {
        // Written once the taker waits, so the request reaches it through its watch.
        EXPECT_TRUE(testing::waitUntil(testing::holdsInotifyWatch)) << "the waiter never waited";
        property_set("ctl.start", "late");
    });
    // The writer starts only once this call is waiting, so both must run at the same time.
    auto got = takeControlRequest(kGenerous);
    writer.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->service, "late");
}

TEST_F(ControlQueueTest, ASimulatedRebootDropsPendingRequests) {
    ASSERT_EQ(property_set("ctl.start", "svc"), 0);
    clearVolatileProperties();
    EXPECT_EQ(takeControlRequest(milliseconds(0)), std::nullopt);
}

TEST_F(ControlQueueTest, MissingRootGivesNothing) {
    setenv("ZUDIAGNOSE_ROOT", (mRoot + "/missing").c_str(), 1);
    // With this limit a wait would practically never end, so the call must notice the missing root
    // and return without waiting.
    EXPECT_EQ(takeControlRequest(milliseconds::max()), std::nullopt);
}

constexpr int kThreads = 4;
constexpr int kProcesses = 3;
constexpr int kRequestsEach = 60;

// Writer w's n-th request names the service "w<w>_<n>".
bool writeRequests(int writer) {
    for (int n = 0; n < kRequestsEach; ++n) {
        std::string service = "w" + std::to_string(writer) + "_" + std::to_string(n);
        if (property_set("ctl.start", service.c_str()) != 0) return false;
    }
    return true;
}

// Takes |total| requests and checks that each writer's come whole and in its order.
void takeAllInWriterOrder(int writers, int total) {
    // A writer seen for the first time gets 0 from the map, so its first request must be number 0.
    // "w2_0" then sets the entry for writer 2 to 1.
    std::map<int, int> next;  // writer -> the number its next request must carry
    for (int i = 0; i < total; ++i) {
        auto request = takeControlRequest(kGenerous);
        ASSERT_TRUE(request.has_value()) << "only " << i << " of " << total << " taken";
        int writer = -1, n = -1;
        ASSERT_EQ(sscanf(request->service.c_str(), "w%d_%d", &writer, &n), 2) << request->service;
        ASSERT_TRUE(writer >= 0 && writer < writers) << request->service;
        EXPECT_EQ(request->action, "start");
        EXPECT_EQ(n, next[writer]) << "writer " << writer;
        // Set from the number received and not just counted up, so one gap is reported once and
        // not again for each later request.
        next[writer] = n + 1;
    }
    // Nothing may be left over, which would mean a request was queued twice.
    EXPECT_EQ(takeControlRequest(milliseconds(0)), std::nullopt);
}

TEST_F(ControlQueueTest, RequestsFromManyThreadsAreAllTakenInEachWritersOrder) {
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        // The writer number is copied because w changes as the loop goes on. The counter is shared
        // by reference and outlives the threads, which are joined below.
        writers.emplace_back([w, &failed] {
            if (!writeRequests(w)) ++failed;
        });
    }
    // Taken while they are written, as the simulator does.
    takeAllInWriterOrder(kThreads, kThreads * kRequestsEach);
    // Reached even when a check in the taker fails, since ASSERT returns only from that function.
    // Destroying a thread that was not joined would end the program.
    for (auto& t : writers) t.join();
    EXPECT_EQ(failed, 0);
}

TEST_F(ControlQueueTest, RequestsFromManyProcessesAreAllTakenInEachWritersOrder) {
    // The taker is a child as well, so that no thread runs while the writers are forked.
    auto work = [](int child) {
        // Children 0 to 2 write and child 3 takes all 180 requests.
        if (child < kProcesses) return writeRequests(child);
        takeAllInWriterOrder(kProcesses, kProcesses * kRequestsEach);
        // A failed check is recorded only in the child's copy of the test state, so it has to
        // reach the parent through the child's result.
        return !::testing::Test::HasFailure();
    };
    EXPECT_TRUE(testing::runInChildren(kProcesses + 1, work));
}

}  // namespace
}  // namespace hostprops
}  // namespace android
