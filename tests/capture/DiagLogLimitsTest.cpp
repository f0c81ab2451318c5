// The bounds of the capture children, with short limits set through the seam: a command that
// never ends is killed with its whole process group, a child waits for its type's lock only so
// long, a child that ended holds no lock, and no more than 4 children run their
// commands at once.

#include <signal.h>

#include <sstream>

#include "CaptureTestSupport.h"
#include "capture/CaptureLocks.h"
#include "support/ProcessStatus.h"

namespace android {
namespace capturetest {
namespace {

using std::chrono::milliseconds;
using testing::waitUntil;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool childLogged(const std::string& message) {
    for (const CapturedLine& line : LogCapture::childLines()) {
        if (line.message == message) return true;
    }
    return false;
}

class DiagLogLimitsTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (HasFatalFailure()) return;
        mOs.captureLimits = {milliseconds(10000), milliseconds(10000), milliseconds(10000)};
    }
    // A device logcat that notes its start in R/starts, then runs until R/gate exists.
    void installGatedLogcat() {
        writeFile(path("/system/bin/logcat"),
                  "#!/bin/sh\n"
                  "echo start >> " +
                      shellQuote(path("/starts")) + "\nwhile [ ! -e " + shellQuote(path("/gate")) +
                      " ]; do sleep 0.01; done\n");
        ASSERT_EQ(chmod(path("/system/bin/logcat").c_str(), 0755), 0);
    }
    size_t starts() { return linesOf(readFile(path("/starts"))).size(); }
    void request(int32_t type) {
        gNow += kMinute;
        ASSERT_EQ(mService->saveDiagLog(type), 0);
    }
    std::string commandLine(int log) {
        return shellQuote(path("/system/bin/logcat")) + " " + kArguments[log] + " > " +
               shellQuote(typeDir(12) + "/" + kLogs[log]);
    }
};

// Each of the four command lines runs into its limit: it is killed with everything it started,
// logged, and the capture goes on with the next; the child ends.
TEST_F(DiagLogLimitsTest, NeverEndingDumpIsKilledWithItsGroup) {
    mOs.captureLimits.dump = milliseconds(100);
    const std::string pids = path("/pids");
    writeFile(path("/system/bin/logcat"), "#!/bin/sh\necho $$ >> " + shellQuote(pids) +
                                              "\nsleep 1000 &\necho $! >> " + shellQuote(pids) +
                                              "\nwait\n");
    ASSERT_EQ(chmod(path("/system/bin/logcat").c_str(), 0755), 0);
    request(12);
    reapChildren();
    std::vector<CapturedLine> expected;
    for (int log = 0; log < 4; ++log) {
        expected.push_back(warnLine("dump_logs: '" + commandLine(log) +
                                    "' did not end within 100 ms, its process group was killed"));
    }
    std::vector<CapturedLine> kills;
    for (const CapturedLine& line : LogCapture::childLines()) {
        if (line.message.rfind("dump_logs: ", 0) == 0) kills.push_back(line);
    }
    EXPECT_EQ(kills, expected);
    const std::vector<std::string> started = linesOf(readFile(pids));
    EXPECT_EQ(started.size(), 8u) << "each logcat and its sleeper";
    for (const std::string& pid : started) {
        EXPECT_TRUE(waitUntil([&] { return testing::hasEnded(std::stoi(pid)); }))
            << pid << " still runs";
    }
    for (const char* log : kLogs) EXPECT_EQ(modeOf(typeDir(12) + "/" + log), 0770) << log;
}

// A second capture of a type whose first capture still runs waits for the type's lock only so
// long, then gives up with a warning; the first one finishes undisturbed.
TEST_F(DiagLogLimitsTest, WaitForTheTypesLockIsBounded) {
    mOs.captureLimits.typeLockWait = milliseconds(50);
    installGatedLogcat();
    request(12);
    ASSERT_TRUE(waitUntil([&] { return starts() == 1; }));
    request(12);
    const std::string giveUp =
        "saveDiagLog: type = 12, another capture of this type still runs after 50 ms, give up";
    EXPECT_TRUE(waitUntil([&] { return childLogged(giveUp); }));
    writeFile(path("/gate"), "");
    reapChildren();
    EXPECT_EQ(starts(), 4u) << "only the first capture ran its command lines";
    EXPECT_EQ(listDir(typeDir(12)).size(), 4u);
}

// A capture child killed in the middle of its command holds no lock any more, even though the
// command it started still runs: the next capture of the type goes ahead at once.
TEST_F(DiagLogLimitsTest, EndedChildHoldsNoLock) {
    installGatedLogcat();
    request(12);
    ASSERT_TRUE(waitUntil([&] { return starts() == 1; }));
    const std::vector<pid_t> children = testing::childrenOf(getpid(), testing::Children::kRunning);
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(kill(children[0], SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(children[0], &status, 0), children[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    request(12);
    EXPECT_TRUE(waitUntil([&] { return starts() == 2; })) << "the second capture is held back";
    writeFile(path("/gate"), "");
    reapChildren();
    for (const CapturedLine& line : LogCapture::childLines()) {
        EXPECT_EQ(line.message.find("give up"), std::string::npos) << line.message;
    }
}

// Captures of many types at once: never more than 4 children run their commands
// at the same time, and every capture is made in its turn. The command lines wait at a gate
// at first, so that without the bound every child would be running one.
TEST_F(DiagLogLimitsTest, ManyTypesAtOnceTakeTurns) {
    const std::string events = shellQuote(path("/events"));
    writeFile(path("/system/bin/logcat"),
              "#!/bin/sh\necho + >> " + events + "\nwhile [ ! -e " + shellQuote(path("/gate")) +
                  " ]; do sleep 0.01; done\necho line\necho - >> " + events + "\n");
    ASSERT_EQ(chmod(path("/system/bin/logcat").c_str(), 0755), 0);
    auto lines = [&] { return linesOf(readFile(path("/events"))); };
    constexpr int kTypes = 20;  // as many children as may be alive at once
    for (int type = 1; type <= kTypes; ++type) ASSERT_EQ(mService->saveDiagLog(type), 0);
    // The bound is 4, whatever constant holds it.
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= 4u; })) << "four commands never ran";
    // Given a moment, a child beyond the bound would show here.
    EXPECT_FALSE(waitUntil([&] { return lines().size() > 4u; }, milliseconds(300)));
    writeFile(path("/gate"), "");
    reapChildren();
    int running = 0;
    int most = 0;
    for (const std::string& line : lines()) {
        running += line == "+" ? 1 : -1;
        most = std::max(most, running);
    }
    EXPECT_EQ(lines().size(), 2u * 4 * kTypes);
    EXPECT_EQ(most, 4);
    for (int type = 1; type <= kTypes; ++type) {
        EXPECT_EQ(readFile(typeDir(type) + "/kernel_log"), "line\n") << type;
    }
}

// A child that waits for its type's lock holds no slot meanwhile: with a capture of type 12
// running, a second one of type 12 waiting, and requests of three other types, those three run
// their commands at once beside the first.
TEST_F(DiagLogLimitsTest, AChildWaitingForItsTypeHoldsNoSlot) {
    installGatedLogcat();
    request(12);
    ASSERT_TRUE(waitUntil([&] { return starts() == 1; })) << "the first capture never started";
    request(12);
    for (int32_t type : {21, 22, 23}) request(type);
    EXPECT_TRUE(waitUntil([&] { return starts() == 4; }, std::chrono::seconds(5)))
        << "only " << starts() << " of 4 commands run at once";
    writeFile(path("/gate"), "");
    reapChildren();
}

// A thousand distinct types at once: 20 children are alive (4 run their commands, 16 wait);
// every further request is refused with -1 and a warning and adds no entry. Once the children
// have ended there is room again.
TEST_F(DiagLogLimitsTest, ChildrenAliveAtOnceAreBounded) {
    installGatedLogcat();
    int admitted = 0;
    int refused = 0;
    for (int32_t type = 1; type <= 1000; ++type) {
        const int32_t status = mService->saveDiagLog(type);
        if (status == 0) ++admitted;
        if (status == -1) ++refused;
    }
    EXPECT_EQ(admitted, 20);
    EXPECT_EQ(refused, 980);
    EXPECT_EQ(testing::childrenOf(getpid(), testing::Children::kRunning).size(), 20u);
    int firstTimes = 0;
    int noRoom = 0;
    for (const std::string& message : mLog.messages()) {
        if (message.find("is the first time to save log") != std::string::npos) ++firstTimes;
        if (message.find(", 20 capture children still run or wait, don't save log") !=
            std::string::npos) {
            ++noRoom;
        }
    }
    EXPECT_EQ(firstTimes, 20) << "a refused type got an entry";
    EXPECT_EQ(noRoom, 980);
    writeFile(path("/gate"), "");
    reapChildren();
    EXPECT_EQ(mService->saveDiagLog(1000), 0) << "no room once the children ended";
    reapChildren();
}

}  // namespace
}  // namespace capturetest
}  // namespace android
