// Start-up, the worker loop and the common frame.

#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "ServiceTestSupport.h"
#include "device/Provision.h"
#include "support/ProcessStatus.h"

namespace android {
namespace testing {
namespace {

const CapturedLine kStarting{ANDROID_LOG_INFO, "ZuDiagnoseService", "onFirstRef: starting..."};
const CapturedLine kEnable{ANDROID_LOG_DEBUG, "ZuDiagnoseService", "ZuDiagnoseService enable"};
const CapturedLine kWorker{ANDROID_LOG_DEBUG, "ZuDiagnoseService",
                           "threadLoop: thread starting..."};

TEST_F(ServiceTest, ConstructorDoesNothingButBuild) {
    // A raw pointer takes no strong reference, so onFirstRef has not run yet and the state before
    // start-up can be looked at.
    auto* raw = new ZuDiagnoseService();
    EXPECT_TRUE(mLog.lines().empty());
    EXPECT_EQ(raw->getLooper(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(mRoot + "/dev/log"));
    sp<ZuDiagnoseService> service(raw);  // the first strong reference starts it
    EXPECT_NE(service->getLooper(), nullptr);
    // Only the first line is certain here, as the worker may already be logging.
    EXPECT_EQ(mLog.lines().front(), kStarting);
}

TEST_F(ServiceTest, SwitchOffStartsOnlyTheWorker) {
    setFeature(false);
    sp<ZuDiagnoseService> service = start();
    ASSERT_TRUE(waitFor(kWorker.message));
    // The exact comparison also shows that the enable line is absent when the switch is off.
    EXPECT_EQ(mLog.lines(), (std::vector<CapturedLine>{kStarting, kWorker}));

    mLog.clear();
    // Every operation returns 0 here, just as it does for an accepted report, so the return value
    // cannot show that the switch was off. The empty log and the absent file show it.
    EXPECT_EQ(service->addIssueCount(1, 1), 0);
    EXPECT_EQ(service->setIssueNumber(1, 1), 0);
    EXPECT_EQ(service->writeDiagData(1, "x"), 0);
    EXPECT_EQ(service->setDiagData(1, "x", 1), 0);
    EXPECT_EQ(service->saveDiagLog(1), 0);
    EXPECT_EQ(service->saveQxdmLog(1, "mask"), 0);
    EXPECT_EQ(service->readDiagData(1), 0);
    EXPECT_TRUE(mLog.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(path(kDiagFilePath)));
}

TEST_F(ServiceTest, SwitchOnAnnouncesItselfBeforeTheWorkerStarts) {
    setFeature(true);
    sp<ZuDiagnoseService> service = start();
    ASSERT_TRUE(waitFor(kWorker.message));
    std::vector<CapturedLine> lines = mLog.lines();
    // A line that is missing gets the position lines.size(). The last comparison below is
    // therefore what proves that the worker's line is there, and a missing enable line fails the
    // one before it.
    auto at = [&](const CapturedLine& wanted) {
        return std::find(lines.begin(), lines.end(), wanted) - lines.begin();
    };
    EXPECT_EQ(at(kStarting), 0);
    EXPECT_LT(at(kEnable), at(kWorker));
    EXPECT_LT(at(kWorker), static_cast<long>(lines.size()));
}

TEST_F(ServiceTest, StartUpReportsAreStoredAfterTheFirstWaitInTheirOrder) {
    setFeature(true);
    // These inputs have to be in place before the service exists, because start-up reads them
    // while the first reference is taken.
    ASSERT_EQ(hostprops::setProperty("ro.remount.time", "1"), hostprops::SetResult::Ok);
    writeFile(path("/sys/module/param_read_write/parameters/restart_08_count"), "2");
    writeFile(path("/sys/class/power_supply/battery/ng_count"), "4");
    sp<ZuDiagnoseService> service = start();
    ASSERT_TRUE(waitFor(kWorker.message));

    // The reports that start-up queued, in the order they were accepted: all before the worker
    // started, all taken by it in that order.
    std::vector<int> reported, taken;
    bool workerStarted = false;
    const std::regex report(R"((addIssueCount|setDiagData): type = (-?\d+), .*)");
    std::smatch m;
    // Each try reads the whole log again, so the lists and the flag start afresh or earlier lines
    // would count twice. The worker's starting line is already logged, so the reports of start-up
    // are complete and only the taken items still have to catch up.
    ASSERT_TRUE(waitUntil([&] {
        reported.clear();
        taken.clear();
        workerStarted = false;
        for (const std::string& line : mLog.messages()) {
            if (line == kWorker.message) workerStarted = true;
            if (std::regex_match(line, m, report)) {
                EXPECT_FALSE(workerStarted) << line;
                reported.push_back(std::stoi(m[2]));
            } else if (line.rfind("threadLoop: get issue item...", 0) == 0) {
                taken.push_back(std::stoi(line.substr(29)));
            }
        }
        return !reported.empty() && taken.size() == reported.size();
    }));
    EXPECT_EQ(taken, reported);
    // A lower bound leaves room for start-up to report more than the inputs set above.
    EXPECT_GE(reported.size(), 3u);
}

TEST_F(ServiceTest, WorkerRunsNamedAndAtItsPriority) {
    setFeature(false);
    sp<ZuDiagnoseService> service = start();
    ASSERT_TRUE(waitFor(kWorker.message));
    pid_t worker = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "ZuDiagnoseServi") worker = std::stoi(task.path().filename());
    }
    ASSERT_NE(worker, 0) << "no thread named after the service";
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(worker));
    if (geteuid() == 0) {
        EXPECT_EQ(nice, -8);
    } else {
        EXPECT_EQ(nice, getpriority(PRIO_PROCESS, 0)) << "without privilege the priority stays";
    }
    // Batch scheduling, which keeps the nice value: its wake-up preempts no caller.
    EXPECT_EQ(sched_getscheduler(worker), SCHED_BATCH);
}

TEST_F(ServiceTest, ReportsAreDrainedInArrivalOrderAndDestroyed) {
    setFeature(true);
    sp<ZuDiagnoseService> service = start();
    for (int type = 1; type <= 20; ++type) EXPECT_EQ(service->addIssueCount(type, 1), 0);
    // Items leave in arrival order, so the destructor line of the last one means that the other 19
    // are done.
    ASSERT_TRUE(waitFor(destroyed(20)));
    std::vector<std::string> wanted;
    for (int type = 1; type <= 20; ++type) {
        // Taking and destroying must alternate: one item is gone before the next is taken.
        wanted.push_back(gotItem(type));
        wanted.push_back(destroyed(type));
    }
    EXPECT_EQ(only(wanted), wanted);
}

TEST_F(ServiceTest, SwitchTurnedOffKeepsStoringWhatIsQueued) {
    setFeature(true);
    sp<ZuDiagnoseService> service = start();
    constexpr int kReports = 200;
    for (int i = 0; i < kReports; ++i) service->writeDiagData(7, "queued");
    // Some of the 200 reports may still be waiting at this moment. The switch is looked at when a
    // report is made, not when the worker takes it, so all of them must still come through.
    setFeature(false);
    ASSERT_TRUE(waitFor(gotItem(7), kReports));
    ASSERT_TRUE(waitFor(destroyed(7), kReports));

    // Nothing is left to log once all 200 items are destroyed, so any line after this would come
    // from the refused call.
    mLog.clear();
    EXPECT_EQ(service->writeDiagData(8, "refused"), 0);
    EXPECT_TRUE(mLog.lines().empty());
    setFeature(true);  // takes effect at the next call
    EXPECT_EQ(service->writeDiagData(9, "taken"), 0);
    EXPECT_TRUE(waitFor(gotItem(9)));
    // Had 8 been queued, it would have been taken before 9. Having waited for 9 makes its absence
    // certain.
    EXPECT_EQ(count(gotItem(8)), 0u);
}

// The worker logs through a logger that writes straight to standard error, which the death
// test matches, and counts the items the worker has taken.
std::atomic<int> gItemsTaken{0};

void stderrLogger(const __android_logger_data* data, const char* message) {
    std::string line = std::string(data->tag) + ": " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    // The count rises after the line is written, so whoever sees the new count knows that the line
    // is already out.
    if (strstr(message, "get issue item...") != nullptr) ++gItemsTaken;
}

bool workerWaitsInItsLooper() { return testing::workerWaitsInItsLooper(getpid()); }

// Runs in the child process of the death test. Leaving with 1 when a wait fails counts as a death,
// but the text about item 2 is then missing and the match fails. Leaving with 0 is no death at
// all. Only the worker's own abort satisfies the test.
void reportThenAskToExit() {
    // The logger has to be in place before the service starts, or the first item could be taken
    // uncounted.
    __android_log_set_logger(stderrLogger);
    sp<ZuDiagnoseService> service(new ZuDiagnoseService());
    service->writeDiagData(1, "before");
    // The first pass is over and the worker sleeps again before the exit is asked for: asked
    // during a pass, the exit would follow that pass.
    if (!waitUntil([] { return gItemsTaken == 1 && workerWaitsInItsLooper(); })) _exit(1);
    service->requestExit();
    // The exit request alone does not end the worker: it goes on waiting for the next wake-up.
    if (!waitUntil(workerWaitsInItsLooper)) _exit(1);
    // This report is the wake-up that lets the worker notice the exit request.
    service->writeDiagData(2, "after");
    waitUntil([] { return false; });  // the limit: the worker ends the process before it passes
    _exit(0);
}

TEST_F(ServiceTest, ExitRequestEndsTheProcessAfterTheNextDrainPass) {
    setFeature(true);
    // The order in the pattern matters: item 2 is taken and destroyed before the exit line, so a
    // report made after the request is still handled before the process aborts.
    EXPECT_DEATH(reportThenAskToExit(),
                 "get issue item\\.\\.\\.1.*get issue item\\.\\.\\.2.*Destructor of IssueItem "
                 "object, type id = 2.*threadLoop: Exiting ZuDiagnoseService::threadLoop => "
                 "aborting\\.\\.\\.");
}

void discardLogger(const __android_logger_data*, const char*) {}

constexpr int kRacingType = 9;

// Reporters that go on while the worker ends, as a device's binder threads go on serving calls
// during a stop: each report answered 0 adds one byte to |acksPath|. Never returns.
void reportWhileTheWorkerEnds(const std::string& acksPath) {
    __android_log_set_logger(discardLogger);
    sp<ZuDiagnoseService> service(new ZuDiagnoseService());
    int acks = open(acksPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::atomic<int64_t> answered{0};
    for (int i = 0; i < 4; ++i) {
        std::thread([&] {
            for (;;) {
                if (service->addIssueCount(kRacingType, 1) != 0) continue;
                ssize_t ignored = write(acks, "a", 1);
                (void)ignored;
                ++answered;
            }
        }).detach();
    }
    if (!waitUntil([&] { return answered.load() >= 2000; })) _exit(1);
    service->requestExit();
    service->getLooper()->wake();
    waitUntil([] { return false; });  // the limit: the worker ends the process before it passes
    _exit(0);
}

TEST_F(ServiceTest, ReportsRacingTheWorkersEndAreStoredOrNeverAnswered) {
    std::string error;
    ASSERT_TRUE(provisionDevice(&error)) << error;
    setFeature(true);
    const std::string acks = path("/acks");
    EXPECT_DEATH(reportWhileTheWorkerEnds(acks), "");
    std::string image = readFile(path(kDiagFilePath));
    ASSERT_EQ(image.size(), kImageSize);
    IssueStorageItem record;
    memcpy(&record, image.data() + recordOffset(kRacingType), sizeof(record));
    const int64_t answered = static_cast<int64_t>(readFile(acks).size());
    EXPECT_GE(answered, 2000);
    // A report the worker had not stored when it ended was never answered 0: its caller waited
    // for mLock until the process ended.
    EXPECT_GE(record.mIssueCount, answered);
}

}  // namespace
}  // namespace testing
}  // namespace android
