// `zudiagnose-device run` on a fresh, provisioned root: its init starts zudiagnosed from
// zudiagnosed.rc (the link provisioning made at R/system_ext/bin/zudiagnosed), applies the
// folders of that script and of the vendor's part, zudiagnosed-vendor.rc, and on SIGTERM stops
// the daemon cleanly and leaves no child behind.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "Programs.h"
#include "Wire.h"
#include "support/DeviceRootTest.h"
#include "support/ProcessStatus.h"

namespace android {
namespace testing {
namespace {

class DeviceRunE2ETest : public DeviceRootTest {
protected:
    void TearDown() override {
        if (mSimulator > 0) {
            kill(mSimulator, SIGKILL);
            reapProgram(mSimulator);
        }
        // An orphan of a failed run, also when the test stopped before it read the pid.
        if (!mDaemonEnded && mDaemon < 0) mDaemon = daemonPid();
        if (!mDaemonEnded && mDaemon > 0) kill(mDaemon, SIGKILL);
        DeviceRootTest::TearDown();
    }
    bool daemonAnswers() const {
        int fd = wire::connectTo(mRoot + "/dev/socket/zudiagnose", 1000);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }
    // The pid init logged for the daemon's latest start, or -1.
    pid_t daemonPid() const {
        pid_t latest = -1;
        for (const std::string& message : logMessages(mRoot)) {
            std::istringstream words(message);
            std::string starting, service, name;
            pid_t pid = -1;
            if (words >> starting >> service >> name && starting == "starting" &&
                name == "'zudiagnosed':" && (words >> name >> pid)) {
                latest = pid;
            }
        }
        return latest;
    }
    std::string state() const { return runTool(mRoot, {"getprop", "init.svc.zudiagnosed"}).out; }
    // Provisions the root and runs the simulator until the daemon it started answers.
    bool runUntilTheDaemonAnswers(const std::vector<std::string>& options = {}) {
        ToolResult provisioned =
            runProgram(mRoot, {ZUDIAGNOSE_DEVICE_BIN, "--root", mRoot, "provision"});
        EXPECT_EQ(provisioned.exitCode, 0) << provisioned.err;
        std::vector<std::string> argv = {ZUDIAGNOSE_DEVICE_BIN, "--root", mRoot, "run"};
        argv.insert(argv.end(), options.begin(), options.end());
        mSimulator = spawnProgram(argv, mRoot + "/simulator.out");
        return mSimulator > 0 &&
               waitUntil([&] { return daemonAnswers() && (mDaemon = daemonPid()) > 0; });
    }
    static mode_t modeOf(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    pid_t mSimulator = -1;
    pid_t mDaemon = -1;
    bool mDaemonEnded = false;  // seen gone: its pid may belong to another process by now
};

TEST_F(DeviceRunE2ETest, StartsTheDaemonFromItsScriptAndStopsItOnSigterm) {
    ToolResult provisioned =
        runProgram(mRoot, {ZUDIAGNOSE_DEVICE_BIN, "--root", mRoot, "provision"});
    ASSERT_EQ(provisioned.exitCode, 0) << provisioned.err;
    EXPECT_TRUE(S_ISLNK([&] {
        struct stat st = {};
        lstat(path("/system_ext/bin/zudiagnosed").c_str(), &st);
        return st.st_mode;
    }()));
    EXPECT_EQ(readFile(path("/system_ext/etc/init/zudiagnosed.rc")), readFile(ZU_DAEMON_SCRIPT));
    EXPECT_EQ(readFile(path("/vendor/etc/init/zudiagnosed-vendor.rc")),
              readFile(ZU_DAEMON_VENDOR_SCRIPT));

    mSimulator =
        spawnProgram({ZUDIAGNOSE_DEVICE_BIN, "--root", mRoot, "run"}, mRoot + "/simulator.out");
    ASSERT_GT(mSimulator, 0);
    // Init logs the daemon's pid once its spawn has returned, by when the daemon may answer.
    ASSERT_TRUE(waitUntil([&] { return daemonAnswers() && (mDaemon = daemonPid()) > 0; }))
        << readFile(mRoot + "/simulator.out");
    // Init's child, in a process group of its own.
    EXPECT_EQ(getpgid(mDaemon), mDaemon);

    ToolResult result = runTool(mRoot, {"writeDiagData", "1", "from the rc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0\n");
    EXPECT_TRUE(childrenOf(mSimulator, Children::kZombies).empty());
    // The scripts' folders, with their modes: /data's from zudiagnosed.rc, the persist
    // partition's from zudiagnosed-vendor.rc.
    EXPECT_EQ(modeOf(path("/data/zudiagnose")), 0770u);
    EXPECT_EQ(modeOf(path("/mnt/vendor/persist/ZuDiagnose")), 0770u);

    ASSERT_EQ(kill(mSimulator, SIGTERM), 0);
    EXPECT_EQ(reapProgram(mSimulator), 0) << readFile(mRoot + "/simulator.out");
    mSimulator = -1;
    // The daemon ended before the simulator did: gone, not an orphan.
    mDaemonEnded = kill(mDaemon, 0) != 0;
    EXPECT_TRUE(mDaemonEnded) << "the daemon " << mDaemon << " outlived init";
    EXPECT_EQ(countLogMessages(mRoot, "threadLoop: get issue item...1"), 1u);
    EXPECT_EQ(countLogMessages(mRoot, "service 'zudiagnosed' (pid " + std::to_string(daemonPid()) +
                                          ") exited with status 0"),
              1u)
        << readFile(mRoot + "/simulator.out");
}

// As init does: "init.svc.zudiagnosed" follows the daemon (running, stopped), ctl.restart
// restarts it, a control request for a service no script defines is refused on setprop's
// terminal with exit 1, and with --log-to-stderr init's own lines reach the terminal.
TEST_F(DeviceRunE2ETest, InitKeepsServiceStatesAndAnswersControlRequests) {
    ASSERT_TRUE(runUntilTheDaemonAnswers({"--log-to-stderr"}))
        << readFile(mRoot + "/simulator.out");
    EXPECT_EQ(state(), "running\n");
    const pid_t first = mDaemon;

    ToolResult stopped = runTool(mRoot, {"setprop", "ctl.stop", "zudiagnosed"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    EXPECT_EQ(stopped.err, "");
    EXPECT_TRUE(waitUntil([&] { return state() == "stopped\n" && kill(first, 0) != 0; }))
        << state();

    ToolResult refused = runTool(mRoot, {"setprop", "ctl.start", "nosuchsvc"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "zudiagnose: setprop ctl.start nosuchsvc: init refused it: no service "
              "\"nosuchsvc\"\n");
    EXPECT_EQ(runTool(mRoot, {"getprop", "init.svc.nosuchsvc"}).out, "\n");

    // A restart of a stopped service starts it; of a running one, stops and starts it anew.
    for (int round = 0; round < 2; ++round) {
        const pid_t before = daemonPid();
        ToolResult restarted = runTool(mRoot, {"setprop", "ctl.restart", "zudiagnosed"});
        EXPECT_EQ(restarted.exitCode, 0) << restarted.err;
        ASSERT_TRUE(waitUntil([&] {
            return (mDaemon = daemonPid()) != before && daemonAnswers() && state() == "running\n";
        })) << "round "
            << round << ": " << state() << readFile(mRoot + "/simulator.out");
        if (round == 1) {
            EXPECT_NE(kill(before, 0), 0) << "the old daemon outlived its restart";
        }
    }

    ASSERT_EQ(kill(mSimulator, SIGTERM), 0);
    EXPECT_EQ(reapProgram(mSimulator), 0);
    mSimulator = -1;
    mDaemonEnded = kill(mDaemon, 0) != 0;
    EXPECT_EQ(state(), "stopped\n");
    const std::string terminal = readFile(mRoot + "/simulator.out");
    for (const std::string& line :
         {"I init    : starting service 'zudiagnosed': pid " + std::to_string(first),
          std::string("I init    : ctl.stop zudiagnosed"),
          "I init    : service 'zudiagnosed' (pid " + std::to_string(first) +
              ") exited with status 0",
          std::string("W init    : ctl.start: no service \"nosuchsvc\""),
          std::string("I init    : ctl.restart zudiagnosed"),
          std::string("I zudiagnose-device: run: stopping on Terminated")}) {
        EXPECT_NE(terminal.find(line), std::string::npos) << line << "\n" << terminal;
    }
}

}  // namespace
}  // namespace testing
}  // namespace android
