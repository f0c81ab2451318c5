// End to end: saveDiagLog through the real zudiagnose and zudiagnosed, with the capture child
// running the command lines through the shell against R/system/bin/logcat.
//
// The daemon measures the real free space of R/data, so as root R/data is a tmpfs of 8 GiB
// (which costs nothing until written); otherwise the suite needs 4 GiB free where it runs.

#include <binder/IServiceManager.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zudiagnose/IZuDiagnoseServer.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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
using testing::runTool;
using testing::ToolResult;
using testing::waitUntil;
using testing::writeFile;

const char* const kLogs[] = {"android_log", "event_log", "radio_log", "kernel_log"};

int modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t countEntries(const std::string& dir) {
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(dir, error);
         !error && it != std::filesystem::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

class DiagLogE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        mSpace = std::make_unique<testing::CaptureSpace>(path("/data"));
        if (!mSpace->skipReason().empty()) GTEST_SKIP() << mSpace->skipReason();
        setFeature(true);
        installFakeLogcat();
    }
    void TearDown() override {
        mDaemon.reset();
        unsetenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS");
        mSpace.reset();
        testing::DeviceRootTest::TearDown();
    }

    // Prints one threadtime line naming the capture (from R/capture) and its arguments.
    void installFakeLogcat() {
        writeFile(path("/system/bin/logcat"),
                  "#!/bin/sh\n"
                  "read capture < " +
                      shellQuote(path("/capture")) +
                      "\n"
                      "echo \"12-23 11:00:00.000  1000  1000 I FakeLogcat: capture $capture "
                      "args $*\"\n");
        ASSERT_EQ(chmod(path("/system/bin/logcat").c_str(), 0755), 0);
    }
    std::string fakeLine(int capture, const std::string& arguments) {
        return "12-23 11:00:00.000  1000  1000 I FakeLogcat: capture " + std::to_string(capture) +
               " args " + arguments + "\n";
    }
    std::string typeDir(int type) { return path("/data/zudiagnose/") + std::to_string(type); }

    // True once the capture numbered |capture| of |type| has dumped its last log and set its
    // mode.
    bool captured(int type, int capture) {
        const std::string last = typeDir(type) + "/kernel_log";
        return readFile(last) == fakeLine(capture, "-d -b kernel -v threadtime") &&
               modeOf(last) == 0770;
    }

    void startDaemon() {
        mDaemon = Daemon::start(mRoot);
        ASSERT_NE(mDaemon, nullptr);
    }
    void saveDiagLog(int type) {
        ToolResult result = runTool(mRoot, {"saveDiagLog", std::to_string(type)});
        EXPECT_EQ(result.out, "0\n") << result.err;
        EXPECT_EQ(result.exitCode, 0);
    }

    std::unique_ptr<testing::CaptureSpace> mSpace;
    std::unique_ptr<Daemon> mDaemon;
};

TEST_F(DiagLogE2ETest, CaptureThenTooFrequent) {
    writeFile(path("/capture"), "1");
    startDaemon();
    saveDiagLog(12);
    ASSERT_TRUE(waitUntil([&] { return captured(12, 1); }));
    EXPECT_EQ(modeOf(path("/data/zudiagnose")), 0770);
    EXPECT_EQ(modeOf(typeDir(12)), 0770);
    EXPECT_EQ(readFile(typeDir(12) + "/android_log"), fakeLine(1, "-d -v threadtime *:V"));
    EXPECT_EQ(readFile(typeDir(12) + "/event_log"), fakeLine(1, "-d -b events -v threadtime *:V"));
    EXPECT_EQ(readFile(typeDir(12) + "/radio_log"), fakeLine(1, "-d -b radio -v threadtime *:V"));
    EXPECT_EQ(countEntries(typeDir(12)), 4u);
    EXPECT_EQ(testing::countLogMessages(mRoot, "saveDiagLog: type = 12"), 1u);

    saveDiagLog(12);
    bool warned = false;
    for (const std::string& message : testing::logMessages(mRoot)) {
        warned |= message.rfind("saveDiagLog: issue 12 happens too frequently, interval time = ",
                                0) == 0 &&
                  message.find("(< 60000 ms), don't save log") != std::string::npos;
    }
    EXPECT_TRUE(warned);
    EXPECT_EQ(testing::countLogMessages(mRoot, "saveDiagLog: type = 12"), 1u) << "no second child";
}

// The window lives in the daemon's memory: a restarted daemon admits the type again.
TEST_F(DiagLogE2ETest, TwelveCapturesAcrossRestarts) {
    for (int capture = 1; capture <= 12; ++capture) {
        writeFile(path("/capture"), std::to_string(capture));
        startDaemon();
        saveDiagLog(7);
        ASSERT_TRUE(waitUntil([&] { return captured(7, capture); })) << "capture " << capture;
        int status = 0;
        ASSERT_TRUE(mDaemon->stop(SIGTERM, std::chrono::seconds(5), &status));
        mDaemon.reset();
    }
    for (const char* log : kLogs) {
        const std::string file = typeDir(7) + "/" + log;
        for (int g = 1; g <= 10; ++g) {
            const std::string generation = file + "." + std::to_string(g);
            EXPECT_NE(readFile(generation).find("capture " + std::to_string(12 - g) + " "),
                      std::string::npos)
                << generation;
            EXPECT_EQ(modeOf(generation), 0770) << generation;
        }
    }
    EXPECT_EQ(countEntries(typeDir(7)), 44u);
}

// The real host logcat, installed by provisioning: every log holds logcat's threadtime lines,
// and android_log holds the service's own lines of this capture.
TEST_F(DiagLogE2ETest, RealHostLogcatWritesThreadtimeLines) {
    std::string error;
    ASSERT_TRUE(provisionDevice(&error)) << error;
    startDaemon();
    saveDiagLog(12);
    ASSERT_TRUE(waitUntil([&] { return modeOf(typeDir(12) + "/kernel_log") == 0770; }));
    const std::regex threadtime(
        R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +\d+ +\d+ [VDIWEF] .*: .*|--------- beginning of \w+)");
    for (const char* log : kLogs) {
        const std::string file = typeDir(12) + "/" + log;
        EXPECT_EQ(modeOf(file), 0770) << file;
        std::istringstream lines(readFile(file));
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_TRUE(std::regex_match(line, threadtime)) << file << ": " << line;
        }
    }
    const std::string android = readFile(typeDir(12) + "/android_log");
    for (const char* message :
         {"saveDiagLog: type = 12 is the first time to save log", "saveDiagLog: type = 12"}) {
        const std::regex own(R"((^|\n)\d\d-\d\d [0-9:.]+ +\d+ +\d+ [IW] ZuDiagnoseService: )" +
                             std::string(message) + "\n");
        EXPECT_TRUE(std::regex_search(android, own)) << message << " in\n" << android;
    }
}

// Two hundred children at once; the device logcat is "true" here, to keep them light.
TEST_F(DiagLogE2ETest, ManyCapturesLeaveNoZombieAndNoDescriptor) {
    const std::string logcat = path("/system/bin/logcat");
    ASSERT_EQ(unlink(logcat.c_str()), 0);
    ASSERT_EQ(symlink("/bin/true", logcat.c_str()), 0);
    auto dumped = [&](int type) { return modeOf(typeDir(type) + "/kernel_log") == 0770; };
    startDaemon();
    const std::string fds = "/proc/" + std::to_string(mDaemon->pid()) + "/fd";
    // Through a proxy in this process, to spare two hundred tool starts; its connection is
    // open before the count starts.
    sp<IZuDiagnoseServer> service = IZuDiagnoseServer::asInterface(
        defaultServiceManager()->checkService(String16("zudiagnose")));
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->saveDiagLog(1000), 0);
    ASSERT_TRUE(waitUntil([&] { return dumped(1000); }));
    const size_t before = countEntries(fds);
    constexpr int kCaptures = 200;
    // A request made while 20 children are alive is refused; it is made again.
    for (int type = 1; type <= kCaptures; ++type) {
        ASSERT_TRUE(waitUntil([&] { return service->saveDiagLog(type) == 0; })) << type;
    }
    EXPECT_TRUE(waitUntil([&] {
        for (int type = 1; type <= kCaptures; ++type) {
            if (!dumped(type)) return false;
        }
        return true;
    }));
    EXPECT_TRUE(waitUntil(
        [&] { return testing::childrenOf(mDaemon->pid(), testing::Children::kZombies).empty(); }));
    // The daemon notes that a child has ended at its next request.
    ASSERT_EQ(service->saveDiagLog(1001), 0);
    ASSERT_TRUE(waitUntil([&] { return dumped(1001); }));
    // A leaked descriptor stays; one that a binder thread or the log sink holds for a moment
    // (a folder below the root on the way to a file) goes again.
    EXPECT_TRUE(waitUntil([&] { return countEntries(fds) == before; }))
        << countEntries(fds) << " descriptors, " << before << " before the captures";
    EXPECT_EQ(countEntries(typeDir(200)), 4u);
}

// A device logcat that never ends, with a short limit set through the daemon's test knob: each
// of the four command lines is killed with what it started, and the capture child ends soon
// after, leaving four (empty) logs.
TEST_F(DiagLogE2ETest, NeverEndingDumpIsKilledAtItsLimit) {
    const std::string pids = path("/pids");
    writeFile(path("/system/bin/logcat"), "#!/bin/sh\necho $$ >> " + shellQuote(pids) +
                                              "\nsleep 1000 &\necho $! >> " + shellQuote(pids) +
                                              "\nwait\n");
    ASSERT_EQ(chmod(path("/system/bin/logcat").c_str(), 0755), 0);
    setenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS", "200", 1);
    startDaemon();
    saveDiagLog(12);
    auto kills = [&] {
        size_t count = 0;
        for (const std::string& message : testing::logMessages(mRoot)) {
            count += message.rfind("dump_logs: '", 0) == 0 &&
                     message.find("' did not end within 200 ms, its process group was killed") !=
                         std::string::npos;
        }
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return kills() == 4; })) << kills() << " kills";
    EXPECT_TRUE(waitUntil([&] {
        return testing::childrenOf(mDaemon->pid(), testing::Children::kRunning).empty();
    })) << "the capture child outlived its limits";
    const std::vector<std::string> started = linesOf(readFile(pids));
    EXPECT_EQ(started.size(), 8u) << "each logcat and its sleeper";
    for (const std::string& pid : started) {
        EXPECT_TRUE(waitUntil([&] { return testing::hasEnded(std::stoi(pid)); }))
            << pid << " still runs";
    }
    for (const char* log : kLogs) EXPECT_EQ(modeOf(typeDir(12) + "/" + log), 0770) << log;
}

// Requests for a thousand types at once: 20 capture children are alive, never more than 4 of
// them run their command lines at the same time, every further request is refused with -1 and
// adds no last request time. The command lines wait at a gate at first, so that without the
// bounds every child would be running one.
TEST_F(DiagLogE2ETest, ThousandTypesAtOnceStayWithinTheBounds) {
    const std::string events = shellQuote(path("/events"));
    writeFile(path("/system/bin/logcat"),
              "#!/bin/sh\necho + >> " + events + "\nwhile [ ! -e " + shellQuote(path("/gate")) +
                  " ]; do sleep 0.01; done\necho line\necho - >> " + events + "\n");
    ASSERT_EQ(chmod(path("/system/bin/logcat").c_str(), 0755), 0);
    auto lines = [&] { return linesOf(readFile(path("/events"))); };
    startDaemon();
    sp<IZuDiagnoseServer> service = IZuDiagnoseServer::asInterface(
        defaultServiceManager()->checkService(String16("zudiagnose")));
    ASSERT_NE(service, nullptr);
    constexpr int kTypes = 20;
    int refused = 0;
    for (int type = 1; type <= 1000; ++type) {
        const int32_t status = service->saveDiagLog(type);
        ASSERT_EQ(status, type <= kTypes ? 0 : -1) << type;
        refused += status == -1;
    }
    EXPECT_EQ(refused, 980);
    EXPECT_EQ(testing::childrenOf(mDaemon->pid(), testing::Children::kRunning).size(), 20u);
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= 4u; })) << "four commands never ran";
    // Given a moment, a child beyond the bound would show here.
    EXPECT_FALSE(waitUntil([&] { return lines().size() > 4u; }, std::chrono::milliseconds(300)));
    writeFile(path("/gate"), "");
    EXPECT_TRUE(
        waitUntil([&] { return lines().size() == 2u * 4 * kTypes; }, std::chrono::seconds(60)))
        << lines().size();
    int running = 0;
    int most = 0;
    for (const std::string& line : lines()) {
        running += line == "+" ? 1 : -1;
        most = std::max(most, running);
    }
    EXPECT_EQ(most, 4);
    size_t firstTimes = 0;
    for (const std::string& message : testing::logMessages(mRoot)) {
        firstTimes += message.find("is the first time to save log") != std::string::npos;
    }
    EXPECT_EQ(firstTimes, 20u) << "a refused type got a last request time";
    EXPECT_TRUE(waitUntil(
        [&] { return testing::childrenOf(mDaemon->pid(), testing::Children::kRunning).empty(); }));
    for (int type = 1; type <= kTypes; ++type) {
        EXPECT_EQ(readFile(typeDir(type) + "/kernel_log"), "line\n") << type;
    }
}

}  // namespace
}  // namespace android
