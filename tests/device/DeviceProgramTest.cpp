// The zudiagnose-device program: its command line, exit codes and messages.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/DeviceRoot.h>
#include <zuhost/PropertyStore.h>

#include <string>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

struct ProgramRun {
    int status;
    std::string out;
};

// Runs zudiagnose-device with |args| (a shell word list of our own making), standard error
// merged into the output.
ProgramRun device(const std::string& args) {
    std::string command = std::string(ZU_DEVICE_PROGRAM) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) out.append(chunk, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Starts zudiagnose-device run on the environment's root, its output thrown away.
pid_t startRun() {
    pid_t child = fork();
    if (child == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execl(ZU_DEVICE_PROGRAM, "zudiagnose-device", "run", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

class DeviceProgramTest : public DeviceRootTest {};

TEST_F(DeviceProgramTest, ProvisionsAndBootsTheRootGiven) {
    std::string root = mRoot + "/device";
    ProgramRun run = device("--root " + root + " provision");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "provisioned " + root + "\n");
    run = device("--root " + root +
                 " boot ro.bootup.record=3 "
                 "/sys/class/power_supply/battery/ng_count=1");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "booted " + root + ": 1 properties, 1 nodes\n");
    setenv("ZUDIAGNOSE_ROOT", root.c_str(), 1);
    EXPECT_EQ(hostprops::getProperty("ro.bootup.record"), "3");
    EXPECT_EQ(hostprops::getProperty("persist.vendor.zuf.feature.71"), "1");
}

TEST_F(DeviceProgramTest, UsesTheEnvironmentsRoot) {
    EXPECT_EQ(device("provision").out, "provisioned " + mRoot + "\n");
}

TEST_F(DeviceProgramTest, HelpAndUsageErrors) {
    struct Case {
        std::string args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"--frob provision", 2,
         "zudiagnose-device: unknown option '--frob' (see zudiagnose-device --help)\n"},
        {"", 2, "zudiagnose-device: no command given (see zudiagnose-device --help)\n"},
        {"--root", 2,
         "zudiagnose-device: option '--root' needs a directory (see zudiagnose-device --help)\n"},
        {"reboot", 2,
         "zudiagnose-device: unknown command \"reboot\" (see zudiagnose-device --help)\n"},
        {"provision now", 2,
         "zudiagnose-device: provision: takes no arguments (see zudiagnose-device provision "
         "--help)\n"},
        {"boot sys.foo=1", 2,
         "zudiagnose-device: boot: property sys.foo is not set at boot (a profile holds ro. and "
         "persist. ones) (see zudiagnose-device boot --help)\n"},
        {"boot /dev/zero", 2,
         "zudiagnose-device: boot: cannot read profile /dev/zero: not a regular file (see "
         "zudiagnose-device boot --help)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = device(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.out, c.out) << c.args;
    }
    ProgramRun help = device("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zudiagnose-device", 0), 0u);
    EXPECT_EQ(device("boot --help").out, help.out);
    // run has its own options and help, also where no root exists yet.
    ProgramRun runHelp = device("--root " + mRoot + "/missing run --help");
    EXPECT_EQ(runHelp.status, 0);
    EXPECT_EQ(runHelp.out.rfind("usage: zudiagnose-device [--root DIR] run", 0), 0u) << runHelp.out;
}

TEST_F(DeviceProgramTest, RunNeedsAProvisionedRoot) {
    ProgramRun run = device("--root " + mRoot + "/missing run");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "zudiagnose-device: no device root at " + mRoot +
                           "/missing; run 'zudiagnose-device provision' first\n");
}

// A second simulator on one root would serve every request twice; it is refused, naming the
// first, and the lock goes with the first one's end.
TEST_F(DeviceProgramTest, SecondRunOnOneRootIsRefused) {
    ASSERT_EQ(device("provision").status, 0);
    // Without the daemon's script: a run killed below would leave its daemon behind.
    ASSERT_EQ(unlink((mRoot + "/system_ext/etc/init/zudiagnosed.rc").c_str()), 0);
    pid_t first = startRun();
    ASSERT_GE(first, 0);
    const std::string lock = mRoot + "/dev/zudiagnose-device.lock";
    ASSERT_TRUE(waitUntil([&] { return readFile(lock) == std::to_string(first); }));
    ProgramRun second = device("run");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "zudiagnose-device: run: another zudiagnose-device run (pid " +
                              std::to_string(first) + ") serves " + mRoot + "; stop it first\n");
    // Nor is the root provisioned again under it (make run provisions before its banner):
    // the scripts and the daemon's link stay as they are.
    ProgramRun again = device("provision");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "zudiagnose-device: another zudiagnose-device run (pid " +
                             std::to_string(first) + ") serves " + mRoot +
                             "; provisioning would change the root under it, stop it first\n");
    struct stat st;
    EXPECT_NE(lstat((mRoot + "/system_ext/etc/init/zudiagnosed.rc").c_str(), &st), 0);
    ASSERT_EQ(kill(first, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Gone with its holder, however it ended: the next run takes the lock.
    pid_t next = startRun();
    ASSERT_GE(next, 0);
    EXPECT_TRUE(waitUntil([&] { return readFile(lock) == std::to_string(next); }));
    ASSERT_EQ(kill(next, SIGKILL), 0);
    ASSERT_EQ(waitpid(next, &status, 0), next);
}

TEST_F(DeviceProgramTest, BootOfAMissingRootFails) {
    ProgramRun run = device("--root " + mRoot + "/missing boot");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "zudiagnose-device: device root " + mRoot +
                           "/missing does not exist (provision it first)\n");
}

// A relative root, from --root or the environment, is made absolute before anything uses it:
// the real path of a folder that exists, else the path seen from the working folder.
TEST_F(DeviceProgramTest, RelativeRootsBecomeAbsolute) {
    makeDirs(mRoot + "/there/sub");
    ASSERT_EQ(symlink("there", (mRoot + "/link").c_str()), 0);
    int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_EQ(chdir(mRoot.c_str()), 0);
    struct Case {
        std::string root;
        std::string absolute;
    };
    const Case cases[] = {
        {mRoot + "/x", mRoot + "/x"},  // absolute: as given
        {"a=b", mRoot + "/a=b"},
        {"./new", mRoot + "/new"},
        {"there/sub/..", mRoot + "/there"},
        {"link", mRoot + "/there"},
        {"missing/../x", mRoot + "/missing/../x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(absoluteRoot(c.root), c.absolute) << c.root;
        setenv("ZUDIAGNOSE_ROOT", c.root.c_str(), 1);
        EXPECT_EQ(deviceRoot(), c.absolute) << c.root;
        EXPECT_EQ(devicePath("/data"), c.absolute + "/data") << c.root;
    }
    setenv("ZUDIAGNOSE_ROOT", "rel", 1);
    EXPECT_EQ(device("provision").out, "provisioned " + mRoot + "/rel\n");
    EXPECT_EQ(device("--root a=b provision").out, "provisioned " + mRoot + "/a=b\n");
    EXPECT_EQ(fchdir(home), 0);
    close(home);
    setenv("ZUDIAGNOSE_ROOT", mRoot.c_str(), 1);
}

}  // namespace
}  // namespace testing
}  // namespace android
