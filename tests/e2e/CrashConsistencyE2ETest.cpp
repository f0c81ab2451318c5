// Crash consistency: the real zudiagnosed, flooded by several client processes, is killed with
// SIGKILL at a random moment and started again, round after round; and capture children are
// killed in the middle of their rotations. After every kill the diagnose file keeps its format,
// no count goes backwards (but through a version rollover), the mirror is behind the file in
// at most the one record being written, and the next capture of a type completes.
//
// ZU_CRASH_ROUNDS sets the rounds of each case (default 5); the seed of each run is printed so
// a failing one can be replayed with ZU_CRASH_SEED.

#include <IssueStorageItem.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zudiagnose/IZuDiagnoseServer.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Boot.h"
#include "ImageInvariants.h"
#include "Programs.h"
#include "Provision.h"
#include "capture/ShellQuote.h"
#include "support/CaptureSpace.h"
#include "support/DeviceRootTest.h"
#include "support/ProcessStatus.h"

namespace android {
namespace {

using testing::Daemon;
using testing::readFile;
using testing::waitUntil;
using testing::writeFile;

const char* const kLogs[] = {"android_log", "event_log", "radio_log", "kernel_log"};

int rounds() {
    const char* setting = getenv("ZU_CRASH_ROUNDS");
    int n = setting != nullptr ? atoi(setting) : 0;
    return n > 0 ? n : 5;
}

uint32_t seed() {
    const char* setting = getenv("ZU_CRASH_SEED");
    uint32_t value = setting != nullptr ? static_cast<uint32_t>(strtoul(setting, nullptr, 10))
                                        : std::random_device()();
    printf("ZU_CRASH_SEED=%u\n", value);
    return value;
}

bool loadBytes(const std::string& path, DiagImage* image, size_t* fileSize) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    *fileSize = static_cast<size_t>(in.tellg());
    in.seekg(0);
    memset(image, 0, sizeof(*image));
    in.read(reinterpret_cast<char*>(image), sizeof(*image));
    return true;
}

class CrashConsistencyE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        std::string error;
        ASSERT_TRUE(provisionDevice(&error)) << error;
        mRandom.seed(seed());
    }
    void TearDown() override {
        mDaemon.reset();
        mSpace.reset();
        DeviceRootTest::TearDown();
    }
    std::string filePath() { return path(kDiagFilePath); }
    std::string mirrorPath() { return path(kRawDevicePath); }
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(mRandom);
    }

    void start() {
        mDaemon = Daemon::start(mRoot);
        ASSERT_NE(mDaemon, nullptr);
    }
    void kill9() {
        int status = 0;
        ASSERT_TRUE(mDaemon->stop(SIGKILL, std::chrono::seconds(10), &status));
        mDaemon.reset();
    }
    sp<IZuDiagnoseServer> connect() {
        return IZuDiagnoseServer::asInterface(
            defaultServiceManager()->checkService(String16("zudiagnose")));
    }

    // A client process that reports counts of a few types until the daemon is gone. Counts only
    // grow, so any count that goes backwards was lost.
    pid_t startFlooder(int client) {
        pid_t pid = fork();
        if (pid != 0) return pid;
        sp<IZuDiagnoseServer> service = connect();
        std::minstd_rand random(client);
        for (int i = 0; service != nullptr; ++i) {
            int32_t type = kFirstFloodType + static_cast<int32_t>(random() % kFloodTypes);
            int32_t status = i % 2 == 0 ? service->addIssueCount(type, 1 + random() % 3)
                                        : service->writeDiagData(type, "flood");
            if (status != 0) break;
        }
        _exit(0);
    }

    // R/data as a tmpfs of 8 GiB as root (the capture admission wants 4 GiB free); otherwise
    // the free space where the test runs, skipping when there is too little.
    void provideCaptureSpace() {
        mSpace = std::make_unique<testing::CaptureSpace>(path("/data"));
        if (!mSpace->skipReason().empty()) GTEST_SKIP() << mSpace->skipReason();
    }

    static constexpr int32_t kFirstFloodType = 20;
    static constexpr int32_t kFloodTypes = 6;
    static constexpr int kClients = 3;

    std::mt19937 mRandom;
    std::unique_ptr<Daemon> mDaemon;
    std::unique_ptr<testing::CaptureSpace> mSpace;
};

TEST_F(CrashConsistencyE2ETest, KilledDuringFloodsTheImageStaysWhole) {
    auto previous = std::make_unique<DiagImage>();
    memset(previous.get(), 0, sizeof(*previous));
    auto image = std::make_unique<DiagImage>();
    auto mirror = std::make_unique<DiagImage>();
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every third start is on a new software version: the counters roll over.
        bool newVersion = round % 3 == 2;
        if (newVersion) {
            std::string error;
            ASSERT_TRUE(bootDevice({"ro.build.version.ota=V" + std::to_string(round)}, &error))
                << error;
        }
        ASSERT_NO_FATAL_FAILURE(start());
        std::vector<pid_t> clients;
        for (int c = 0; c < kClients; ++c) clients.push_back(startFlooder(round * kClients + c));
        // The kill falls while records are being written: after the first one of this round.
        const std::string before = readFile(filePath());
        ASSERT_TRUE(waitUntil([&] { return readFile(filePath()) != before; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 60)));
        ASSERT_NO_FATAL_FAILURE(kill9());
        for (pid_t client : clients) {
            kill(client, SIGKILL);
            waitpid(client, nullptr, 0);
        }

        size_t fileSize = 0, mirrorSize = 0;
        ASSERT_TRUE(loadBytes(filePath(), image.get(), &fileSize));
        ASSERT_TRUE(loadBytes(mirrorPath(), mirror.get(), &mirrorSize));
        ASSERT_EQ(fileSize, kImageSize);
        std::vector<std::string> broken = zudiagnose::checkInvariants(*image);
        EXPECT_TRUE(broken.empty()) << "file: " << broken.front();
        broken = zudiagnose::checkInvariants(*mirror);
        EXPECT_TRUE(broken.empty()) << "mirror: " << broken.front();
        EXPECT_EQ(memcmp(&image->header, &mirror->header, kHeaderSize), 0) << "headers differ";
        int differing = 0;
        for (int t = kMinIssueType; t <= kMaxIssueType; ++t) {
            const IssueStorageItem& now = image->records[t - 1];
            const IssueStorageItem& then = previous->records[t - 1];
            differing += memcmp(&now, &mirror->records[t - 1], kRecordSize) != 0;
            EXPECT_GE(now.mIssueCount, then.mIssueCount) << "record " << t;
            if (!newVersion) {
                EXPECT_GE(now.mCurrentVerCount, then.mCurrentVerCount) << "record " << t;
            }
        }
        EXPECT_LE(differing, 1) << "records where the mirror is not the file";
        // The mirror is brought in step (as verify --repair would), so each round's check
        // concerns its own kill only.
        writeFile(mirrorPath(), readFile(filePath()));
        *previous = *image;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(previous->records[kFirstFloodType - 1].mIssueCount, 0);
}

TEST_F(CrashConsistencyE2ETest, CaptureChildKilledMidRotationTheNextCaptureCompletes) {
    ASSERT_NO_FATAL_FAILURE(provideCaptureSpace());
    if (IsSkipped()) return;
    setFeature(true);  // the tmpfs hides the persistent properties of R/data
    // A slow logcat, held at its start until the test lets the capture go on: the capture child
    // lives until the test has seen it however slowly the test runs, and then long enough to be
    // caught mid-way.
    const std::string logcat = path("/system/bin/logcat");
    const std::string goOn = path("/go-on");
    unlink(logcat.c_str());
    writeFile(logcat, "#!/bin/sh\nread capture < " + shellQuote(path("/capture")) +
                          "\nwhile [ ! -e " + shellQuote(goOn) +
                          " ]; do sleep 0.01; done\nsleep 0.03\n"
                          "echo \"capture $capture args $*\"\n");
    ASSERT_EQ(chmod(logcat.c_str(), 0755), 0);
    constexpr int kType = 42;
    const std::string typeDir = path("/data/zudiagnose/") + std::to_string(kType);

    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        writeFile(path("/capture"), "killed" + std::to_string(round));
        unlink(goOn.c_str());
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(connect()->saveDiagLog(kType), 0);
        std::vector<pid_t> children;
        ASSERT_TRUE(waitUntil([&] {
            return !(children = testing::childrenOf(mDaemon->pid(), testing::Children::kRunning))
                        .empty();
        }));
        writeFile(goOn, "");
        std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 120)));
        for (pid_t child : children) kill(child, SIGKILL);
        // The daemon reaps its child; then it goes too, and a new one admits the type again.
        ASSERT_TRUE(waitUntil([&] {
            return testing::childrenOf(mDaemon->pid(), testing::Children::kRunning).empty();
        }));
        ASSERT_NO_FATAL_FAILURE(kill9());

        const std::string marker = "capture whole" + std::to_string(round) + " ";
        writeFile(path("/capture"), "whole" + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(connect()->saveDiagLog(kType), 0);
        ASSERT_TRUE(waitUntil([&] {
            struct stat st;
            return readFile(typeDir + "/kernel_log").find(marker) != std::string::npos &&
                   stat((typeDir + "/kernel_log").c_str(), &st) == 0 &&
                   (st.st_mode & 07777) == 0770 &&
                   testing::childrenOf(mDaemon->pid(), testing::Children::kRunning).empty();
        }));
        for (const char* log : kLogs) {
            EXPECT_NE(readFile(typeDir + "/" + log).find(marker), std::string::npos) << log;
        }
        int status = 0;
        ASSERT_TRUE(mDaemon->stop(SIGTERM, std::chrono::seconds(5), &status));
        mDaemon.reset();
    }
}

}  // namespace
}  // namespace android
