// Provisioning a device root: the skeleton, the raw partition, the feature switch and the host
// logcat; idempotent, and nothing that exists is erased.

#include <IssueStorageItem.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <string>

#include "BootProfile.h"
#include "Provision.h"
#include "support/DeviceRootTest.h"
#include "support/HostileTree.h"

namespace android {
namespace testing {
namespace {

// Each test points ZUDIAGNOSE_ROOT at a root of its own, puts it in some earlier state, provisions
// it and reads back files, links and properties. provisionDevice reports on two channels: a false
// result with an error text, or success with a warning text about things it left as they were. The
// last tests also run the installed logcat as a child process and read its output through a pipe.
constexpr char kFeature[] = "persist.vendor.zuf.feature.71";

class ProvisionTest : public DeviceRootTest {
protected:
    // Provisions and demands success, keeping the warning for the test to check. Tests that expect
    // a failure call provisionDevice themselves, since the assertion here would fail them.
    void provision() {
        std::string error;
        ASSERT_TRUE(provisionDevice(&error, &mWarning)) << error;
    }
    std::string mWarning;
};

// The provisioned R/system/bin/logcat: a script that runs the host logcat where it lies.
void expectLogcatScript(const std::string& logcat) {
    // realpath writes up to PATH_MAX bytes into the caller's buffer. The script is expected to
    // name the resolved program, so the host path goes through realpath before the comparison.
    char program[PATH_MAX];
    ASSERT_NE(realpath(hostLogcatProgram().c_str(), program), nullptr);
    std::string script = readFile(logcat);
    // rfind with position 0 can match at the start of the string and nowhere else, which makes
    // this a prefix test: the interpreter line has to be the first bytes.
    EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u) << script;
    // The single quotes keep the shell from splitting or expanding the path, and "$@" hands each
    // argument on unchanged.
    EXPECT_NE(script.find("exec '" + std::string(program) + "' \"$@\"\n"), std::string::npos)
        << script;
}

// stat follows links, so a link to a directory counts as one. A path that does not exist gives
// false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(ProvisionTest, MakesTheSkeletonOfAFreshDevice) {
    // Several levels of this root are missing, so provisioning has to create the parents as well
    // as the skeleton.
    std::string root = mRoot + "/not/yet/there";
    setenv("ZUDIAGNOSE_ROOT", root.c_str(), 1);
    provision();
    for (const char* dir :
         {"/mnt/vendor/persist/ZuDiagnose", "/dev/block/bootdevice/by-name", "/dev/socket",
          "/dev/log", "/data", "/sdcard", "/sys/module/param_read_write/parameters",
          "/sys/class/power_supply/battery", "/sys/class/power_supply/bms", "/system/bin"}) {
        EXPECT_TRUE(isDirectory(root + dir)) << dir;
    }
    std::string raw = readFile(root + kRawDevicePath);
    // A new partition is 1 MiB, or 1048576 zero bytes. That is above the 232928 bytes the diagnose
    // image needs, so the warning stays empty.
    EXPECT_EQ(raw, std::string(1024 * 1024, '\0'));
    EXPECT_EQ(hostprops::getProperty(kFeature), "1");
    std::string logcat = root + "/system/bin/logcat";
    EXPECT_EQ(access(logcat.c_str(), X_OK), 0);
    expectLogcatScript(logcat);
    EXPECT_EQ(mWarning, "");
    // Nothing else is left behind, such as the partition's temporary file.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(root + "/dev/block/bootdevice/by-name"),
                      std::filesystem::directory_iterator()),
        1);
}

// A first provisioning boots the clean profile, as a flashed device's first boot; later ones
// boot nothing, so what the device holds stays.
TEST_F(ProvisionTest, OnlyAFirstProvisioningBootsTheCleanProfile) {
    BootProfile clean;
    std::string error;
    ASSERT_TRUE(loadProfileFile(std::string(ZU_PROFILE_DIR) + "/clean.profile", &clean, &error))
        << error;
    // With an empty profile the comparison loops below would run zero times and prove nothing, so
    // the contents are checked first.
    ASSERT_FALSE(clean.properties.empty());
    ASSERT_EQ(clean.nodes.size(), 4u);
    const std::string root = mRoot + "/fresh";
    setenv("ZUDIAGNOSE_ROOT", root.c_str(), 1);
    provision();
    for (const auto& [key, value] : clean.properties) {
        // getProperty gives an optional; an unset property compares unequal to any value, even the
        // empty string.
        EXPECT_EQ(hostprops::getProperty(key), value) << key;
    }
    for (const auto& [node, contents] : clean.nodes) EXPECT_EQ(readFile(root + node), contents);

    // Changes one node and one property after the first provisioning. A second boot of the profile
    // would put its own values back over both.
    const std::string node = root + "/sys/module/param_read_write/parameters/restart_08_count";
    writeFile(node, "7\n");
    ASSERT_EQ(hostprops::setProperty("persist.sys.record.boot", "3"), hostprops::SetResult::Ok);
    provision();
    EXPECT_EQ(readFile(node), "7\n");
    EXPECT_EQ(hostprops::getProperty("persist.sys.record.boot"), "3");
}

// A folder that already holds something is no fresh device: it boots nothing.
TEST_F(ProvisionTest, ARootWithFilesIsNotFresh) {
    // The file has to be there before the first provisioning, because that call is the one that
    // decides whether the root is fresh.
    writeFile(path("/data/kept"), "kept");
    provision();
    // nullopt means the property was never set, which is not the same as set to an empty value.
    EXPECT_EQ(hostprops::getProperty("ro.build.version.ota"), std::nullopt);
    EXPECT_EQ(access(path("/sys/class/power_supply/bms/battery_health").c_str(), F_OK), -1);
}

TEST_F(ProvisionTest, IsIdempotentAndNeverErases) {
    provision();
    // Everything changed from here on was made or allowed by the first provisioning, so a later
    // one that rewrote it would show in the checks below.
    writeFile(path(kDiagFilePath), "records");
    writeFile(path("/data/zudiagnose/12/android_log"), "captured");
    // 300000 bytes is neither the 1 MiB of a new partition nor below the 232928 the image needs,
    // so a recreated file would be noticed and no warning is due.
    writeFile(path(kRawDevicePath), std::string(300000, 'r'));
    ASSERT_EQ(hostprops::setProperty(kFeature, "0"), hostprops::SetResult::Ok);
    chmod(path("/data").c_str(), 0771);

    provision();
    provision();
    EXPECT_EQ(readFile(path(kDiagFilePath)), "records");
    EXPECT_EQ(readFile(path("/data/zudiagnose/12/android_log")), "captured");
    EXPECT_EQ(readFile(path(kRawDevicePath)), std::string(300000, 'r'));
    EXPECT_EQ(hostprops::getProperty(kFeature), "0");  // the device's own setting stays
    struct stat st;
    ASSERT_EQ(stat(path("/data").c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0771u);
    EXPECT_EQ(mWarning, "");
}

TEST_F(ProvisionTest, LeavesALinkedPartitionAlone) {
    std::string loop = mRoot + "/loop-device-stand-in";
    writeFile(loop, "device bytes");
    // symlink does not create parent directories, and provisioning has not run yet, so the folder
    // is made by hand.
    makeDirs(path("/dev/block/bootdevice/by-name"));
    ASSERT_EQ(symlink(loop.c_str(), path(kRawDevicePath).c_str()), 0);
    provision();
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(path(kRawDevicePath).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Provisioning that wrote through the link would leave it in place but change these bytes.
    EXPECT_EQ(readFile(loop), "device bytes");
}

TEST_F(ProvisionTest, WarnsOfAPartitionTooSmallForTheImage) {
    writeFile(path(kRawDevicePath), "tiny");
    // A partition that is too small is no failure: provisioning still succeeds and reports the
    // size, here the 4 bytes of "tiny".
    provision();
    EXPECT_EQ(readFile(path(kRawDevicePath)), "tiny");
    // A warning ends with a newline, while the error texts in the tests below do not.
    EXPECT_EQ(mWarning, "raw partition " + path(kRawDevicePath) +
                            " left alone: 4 bytes, less than the 232928 the diagnose image "
                            "needs\n");
}

TEST_F(ProvisionTest, RefreshesAStaleLogcatButNotALink) {
    writeFile(path("/system/bin/logcat"), "an old build");
    provision();
    expectLogcatScript(path("/system/bin/logcat"));

    // symlink fails when the name exists, so the script just installed is removed first.
    ASSERT_EQ(unlink(path("/system/bin/logcat").c_str()), 0);
    ASSERT_EQ(symlink("/bin/true", path("/system/bin/logcat").c_str()), 0);
    provision();
    // readlink adds no terminating zero. The zeroed buffer and the size one short of it keep the
    // text terminated.
    char target[64] = {};
    ASSERT_GT(readlink(path("/system/bin/logcat").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, "/bin/true");
    EXPECT_EQ(mWarning, path("/system/bin/logcat") + " left alone: not a regular file\n");
}

TEST_F(ProvisionTest, FailsClearlyWhenTheSkeletonIsBlocked) {
    writeFile(path("/sdcard"), "a file where a directory belongs");
    std::string error;
    // The warning argument may be left out; the error alone tells why provisioning failed.
    EXPECT_FALSE(provisionDevice(&error));
    EXPECT_EQ(error, path("/sdcard") + " exists and is not a directory");
    EXPECT_EQ(readFile(path("/sdcard")), "a file where a directory belongs");
}

// A folder of the skeleton that is a link to a tree outside the root: provisioning refuses it
// and makes nothing there (no raw partition, no script, no property file).
class HostileProvisionTest : public HostileTreeTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileProvisionTest, RefusesTheLinkAndMakesNothingOutside) {
    const std::string folder = GetParam();
    std::filesystem::remove_all(path(folder));
    makeDirs(path(folder.substr(0, folder.rfind('/'))));
    plantLink(path(folder), mOutside);
    std::string error;
    EXPECT_FALSE(provisionDevice(&error));
    // The link named where a folder is made; the property store says it cannot write.
    EXPECT_TRUE(error.find(strerror(ELOOP)) != std::string::npos ||
                error.find("store not writable") != std::string::npos)
        << error;
    checkOutside();
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileProvisionTest,
                         ::testing::Values("/dev/block/bootdevice/by-name", "/dev/block/bootdevice",
                                           "/dev", "/mnt/vendor/persist", "/data/property",
                                           "/system/bin", "/sdcard", "/data"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param)) {
                                 if (isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

TEST_F(ProvisionTest, FailsClearlyWithoutTheLogcatProgram) {
    setenv("ZUDIAGNOSE_LOGCAT", "/nonexistent/logcat", 1);
    std::string error;
    EXPECT_FALSE(provisionDevice(&error));
    // The environment belongs to the whole test process, so the variable is cleared before later
    // tests provision. EXPECT_FALSE does not return on failure, so this line is still reached.
    unsetenv("ZUDIAGNOSE_LOGCAT");
    EXPECT_EQ(error, "cannot read the host logcat /nonexistent/logcat: No such file or directory");
}

// A logcat that cannot start (its libraries not found, say) would leave every capture empty.
TEST_F(ProvisionTest, FailsClearlyWhenTheLogcatDoesNotRun) {
    const std::string broken = mRoot + "/broken-logcat";
    writeFile(broken, "#!/bin/sh\nexit 127\n");
    // The program has to be executable, or the run would fail for another reason than its exit
    // status of 127.
    ASSERT_EQ(chmod(broken.c_str(), 0755), 0);
    setenv("ZUDIAGNOSE_LOGCAT", broken.c_str(), 1);
    std::string error;
    EXPECT_FALSE(provisionDevice(&error));
    unsetenv("ZUDIAGNOSE_LOGCAT");
    // The message names the installed script, not the program behind it. The script uses exec, so
    // the program's status 127 comes back as the script's own.
    EXPECT_EQ(error, "the host logcat " + path("/system/bin/logcat") +
                         " does not run ('logcat --help' exited with 127; see its error above)");
}

// Result of one run. exitedZero is false for a signal or a failed wait too; out holds standard
// output, or the reason when no child could be started.
struct LogcatRun {
    bool exitedZero;
    std::string out;
};

// Runs |logcat| -d -v raw *:V as the capture child does: without ZUDIAGNOSE_ROOT, and with a
// HOME under which no default root lies.
LogcatRun runLogcatWithoutTheEnvironment(const std::string& logcat) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {false, "pipe failed"};
    pid_t child = fork();
    if (child < 0) return {false, "fork failed"};
    if (child == 0) {
        // Only standard output goes into the pipe, so what the child writes to standard error does
        // not mix with the compared text.
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // These changes happen after the fork, in the child, and leave the test's own environment
        // as it was.
        unsetenv("ZUDIAGNOSE_ROOT");
        setenv("HOME", "/nonexistent", 1);
        // No shell stands between here and the script, so *:V arrives as written instead of being
        // matched against file names.
        execl(logcat.c_str(), "logcat", "-d", "-v", "raw", "*:V", nullptr);
        // Reached only if execl fails. _exit skips the exit handlers and stream buffers that the
        // child copied from the test process.
        _exit(127);
    }
    // While the parent holds a write end open, read would never report the end of the output and
    // the loop below would hang.
    close(pipeFds[1]);
    std::string out;
    char chunk[256];
    // Reads to the end before waiting for the child: a child blocked on a full pipe would never
    // exit. A read error, being negative, ends the loop too.
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof(chunk))) > 0;) {
        out.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    bool reaped = waitpid(child, &status, 0) == child;
    // WEXITSTATUS has a meaning only after WIFEXITED, hence the order.
    return {reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0, out};
}

// The capture runs R/system/bin/logcat with the daemon's environment; a logcat run from the root
// finds the root by itself all the same.
TEST_F(ProvisionTest, InstalledLogcatFindsItsRootWithoutTheEnvironment) {
    provision();
    writeFile(path("/dev/log/main"), "1700000000.000000000 1 1 0 4 T\tfrom this root\n");
    LogcatRun run = runLogcatWithoutTheEnvironment(path("/system/bin/logcat"));
    EXPECT_TRUE(run.exitedZero);
    // In the raw format only the text after the tag is printed, under a heading that names the
    // buffer.
    EXPECT_EQ(run.out, "--------- beginning of main\nfrom this root\n");
}

// A root whose path holds quotes, spaces and a '$' is still the root the script names.
TEST_F(ProvisionTest, LogcatScriptQuotesTheRoot) {
    // The apostrophe would end a plain single-quoted string in the script, and $HOME would expand
    // if left unprotected. The helper sets HOME to /nonexistent, so an expanded path would not
    // lead to this root.
    const std::string root = mRoot + "/it's a \"root\" $HOME";
    setenv("ZUDIAGNOSE_ROOT", root.c_str(), 1);
    provision();
    writeFile(root + "/dev/log/main", "1700000000.000000000 1 1 0 4 T\tquoted root\n");
    LogcatRun run = runLogcatWithoutTheEnvironment(root + "/system/bin/logcat");
    EXPECT_TRUE(run.exitedZero);
    EXPECT_EQ(run.out, "--------- beginning of main\nquoted root\n");
}

}  // namespace
}  // namespace testing
}  // namespace android
