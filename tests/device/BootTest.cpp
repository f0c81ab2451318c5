// The simulated reboot: volatile properties and last boot's counter nodes are gone, persistent
// ones stay, the profile is applied; bad profiles are refused before anything changes.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <string>
#include <vector>

#include "Boot.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

// Drives bootDevice on the root at mRoot and checks which properties and node files are left.
// SetUp seeds volatile and persistent properties, a node and an unrelated file, so a test can tell
// what a boot removed from what it kept. A boot takes a list of words: KEY=VALUE entries, where
// KEY is a property or a node path, and paths of profile files holding such entries. When
// bootDevice refuses, it returns false with a message, and the seeded state has to be intact.
constexpr char kModemNode[] = "/sys/module/param_read_write/parameters/restart_08_count";
constexpr char kKirnNode[] = "/sys/class/power_supply/battery/ng_count";
constexpr char kHealthNode[] = "/sys/class/power_supply/bms/battery_health";
constexpr char kOtherNode[] = "/sys/module/param_read_write/parameters/restart_other_count";

class BootTest : public DeviceRootTest {
protected:
    // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs on a
    // half-seeded root.
    void SetUp() override {
        DeviceRootTest::SetUp();
        ASSERT_EQ(hostprops::setProperty("ro.remount.time", "1"), hostprops::SetResult::Ok);
        ASSERT_EQ(hostprops::setProperty("sys.boot_completed", "1"), hostprops::SetResult::Ok);
        ASSERT_EQ(hostprops::setProperty("persist.sys.record.boot", "4"), hostprops::SetResult::Ok);
        writeFile(path(kOtherNode), "9\n");
        // Lies under /sys but is no node a profile can set, which shows that a boot removes
        // particular nodes and not the whole tree.
        writeFile(path("/sys/class/thermal/temp"), "41000\n");
    }

    // The ASSERT returns from this helper alone; after a failed boot the calling test goes on, and
    // its own checks fail too.
    void boot(const std::vector<std::string>& words) {
        std::string error;
        ASSERT_TRUE(bootDevice(words, &error)) << error;
    }
    bool exists(const std::string& devicePath) {
        return access(path(devicePath).c_str(), F_OK) == 0;
    }
};

TEST_F(BootTest, PlainBootClearsVolatileStateAndKeepsPersistent) {
    boot({});
    EXPECT_EQ(hostprops::getProperty("ro.remount.time"), std::nullopt);
    EXPECT_EQ(hostprops::getProperty("sys.boot_completed"), std::nullopt);
    EXPECT_EQ(hostprops::getProperty("persist.sys.record.boot"), "4");
    EXPECT_FALSE(exists(kOtherNode));
    EXPECT_EQ(readFile(path("/sys/class/thermal/temp")), "41000\n");  // not a counter node
}

TEST_F(BootTest, AppliesTheProfileOnTheCommandLine) {
    // The "\\n" is a backslash and an n here, which bootDevice turns into a newline. Nothing is
    // added or trimmed otherwise: "Good" gets no newline and "1 " keeps its space.
    boot({"ro.remount.runtime=1", "ro.bootup.record=5", "persist.sys.record.boot=7",
          std::string(kModemNode) + "=12\\n", std::string(kHealthNode) + "=Good",
          std::string(kKirnNode) + "=", "ro.remount.time=1 "});
    EXPECT_EQ(hostprops::getProperty("ro.remount.runtime"), "1");
    EXPECT_EQ(hostprops::getProperty("ro.bootup.record"), "5");
    EXPECT_EQ(hostprops::getProperty("ro.remount.time"), "1 ");
    EXPECT_EQ(hostprops::getProperty("persist.sys.record.boot"), "7");
    EXPECT_EQ(hostprops::getProperty("sys.boot_completed"), std::nullopt);
    EXPECT_EQ(readFile(path(kModemNode)), "12\n");
    EXPECT_EQ(readFile(path(kHealthNode)), "Good");
    // Nothing after '=' still creates the node, as an empty file, so existence is checked apart
    // from the contents.
    EXPECT_TRUE(exists(kKirnNode));
    EXPECT_EQ(readFile(path(kKirnNode)), "");
    EXPECT_FALSE(exists(kOtherNode));
    // A second boot with the same "ro." values works: they went with the reboot.
    boot({"ro.bootup.record=6"});
    EXPECT_EQ(hostprops::getProperty("ro.bootup.record"), "6");
    EXPECT_EQ(hostprops::getProperty("ro.remount.runtime"), std::nullopt);
    // Set by the first boot and not named in the second, so the node goes as the seeded one did.
    EXPECT_FALSE(exists(kModemNode));
}

TEST_F(BootTest, ReadsProfileFilesWithCommentsAndLaterEntriesWin) {
    std::string file = mRoot + "/test.profile";
    // Covers the line rules: leading blanks and a "\r\n" ending are dropped, '#' opens a comment
    // only as the first non-blank character, and a last line without a newline still counts. In
    // the file the health value reads back\\slash\ttab, which decodes to one backslash and one
    // tab.
    writeFile(file,
              "# a comment\n"
              "\n"
              "  ro.shutdown.record=3\r\n"
              "ro.bootup.record=5\n"
              "   # an indented comment\n"
              "ro.build.version.ota=ZUI # not a comment\n"
              "ro.bootup.record=6\n" +
                  std::string(kHealthNode) + "=back\\\\slash\\ttab\n" + kOtherNode + "=2");
    // The word after the file overrides the file's 3 with 4, just as the file's second
    // ro.bootup.record, 6, overrides its 5.
    boot({file, "ro.shutdown.record=4"});
    EXPECT_EQ(hostprops::getProperty("ro.shutdown.record"), "4");
    EXPECT_EQ(hostprops::getProperty("ro.bootup.record"), "6");
    EXPECT_EQ(hostprops::getProperty("ro.build.version.ota"), "ZUI # not a comment");
    EXPECT_EQ(readFile(path(kHealthNode)), "back\\slash\ttab");
    EXPECT_EQ(readFile(path(kOtherNode)), "2");
}

TEST_F(BootTest, ShippedProfilesApply) {
    struct Case {
        const char* file;
        std::vector<std::pair<std::string, std::string>> properties;
        std::vector<std::pair<std::string, std::string>> nodes;
    };
    // Both profiles boot on the same root in turn. The second can turn ro.remount.time from 0 to 1
    // because the boot drops the earlier "ro." value first.
    const Case cases[] = {
        {"clean.profile",
         {{"ro.remount.time", "0"}, {"ro.bootup.record", "8"}, {"ro.shutdown.record", "8"}},
         {{kModemNode, "0\n"}, {kHealthNode, "Good\n"}}},
        {"troubled.profile",
         {{"ro.remount.time", "1"},
          {"ro.remount.runtime", "0"},
          {"ro.bootup.record", "5"},
          {"ro.shutdown.record", "2"},
          {"persist.sys.record.boot", "7"},
          {"persist.sys.record.shutdown", "3"}},
         {{kModemNode, "12\n"}, {kKirnNode, "3\n"}, {kHealthNode, "Dead\n"}, {kOtherNode, "2\n"}}},
    };
    for (const Case& c : cases) {
        boot({std::string(ZU_PROFILE_DIR) + "/" + c.file});
        for (const auto& [key, value] : c.properties) {
            // getProperty returns an optional, so a property that is not set differs from any
            // expected string, an empty one included.
            EXPECT_EQ(hostprops::getProperty(key), value) << c.file << " " << key;
        }
        for (const auto& [node, value] : c.nodes) {
            EXPECT_EQ(readFile(path(node)), value) << c.file << " " << node;
        }
    }
}

TEST_F(BootTest, RefusesBadProfilesBeforeChangingAnything) {
    std::string file = mRoot + "/bad.profile";
    writeFile(file, "ro.a=1\nnot an entry\n");
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // The length cases sit one past the limit: 92 bytes against 91 for a property, 4097 against
    // 4096 for a node.
    const Case cases[] = {
        {{"=1"}, "'=1' is not KEY=VALUE"},
        {{"ro.a..b=1"}, "bad property name 'ro.a..b'"},
        {{"ro/x=1"}, "bad property name 'ro/x'"},
        {{"sys.usb.config=adb"},
         "property sys.usb.config is not set at boot (a profile holds ro. and persist. ones)"},
        {{"ctl.start=diag_mdlog_system_start"},
         "property ctl.start is not set at boot (a profile holds ro. and persist. ones)"},
        {{"ro.a=" + std::string(92, 'x')}, "value of ro.a is longer than 91 bytes"},
        {{"ro.a=bad\\escape"}, "value of ro.a: bad escape '\\e' (use \\n, \\t or \\\\)"},
        {{"ro.a=trailing\\"}, "value of ro.a: bad escape '\\' (use \\n, \\t or \\\\)"},
        {{"/sys/../etc/passwd=1"},
         "unknown node /sys/../etc/passwd (known: "
         "/sys/module/param_read_write/parameters/restart_08_count, "
         "/sys/class/power_supply/battery/ng_count, "
         "/sys/class/power_supply/bms/battery_health, "
         "/sys/module/param_read_write/parameters/restart_other_count)"},
        {{std::string(kModemNode) + "=" + std::string(4097, '1')},
         std::string("value of ") + kModemNode + " is longer than 4096 bytes"},
        {{"ro.ok=1", mRoot + "/missing.profile"},
         "cannot read profile " + mRoot + "/missing.profile: No such file or directory"},
        {{file}, file + ":2: 'not an entry' is not KEY=VALUE"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(bootDevice(c.words, &error)) << ::testing::PrintToString(c.words);
        EXPECT_EQ(error, c.error);
    }
    // One check after the loop is enough: a boot in any case would have cleared this property, and
    // nothing sets it again.
    EXPECT_EQ(hostprops::getProperty("sys.boot_completed"), "1");
    EXPECT_EQ(hostprops::getProperty("ro.remount.time"), "1");
    EXPECT_EQ(readFile(path(kOtherNode)), "9\n");
    // Its entry was valid and stood before the missing profile, so the whole list must be read
    // before the first value is applied.
    EXPECT_EQ(hostprops::getProperty("ro.ok"), std::nullopt);
}

// A profile that is not a regular file, or far too long for one, is refused at once: nothing
// blocks on a FIFO or reads a device without end. Each case runs in a child with a watchdog
// (and, outside the sanitizers, a bound on its memory), so a hang or a runaway read fails.
TEST_F(BootTest, RefusesOddAndOverlongProfileFilesAtOnce) {
    const std::string fifo = mRoot + "/fifo.profile";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string longFile = mRoot + "/long.profile";
    // Each line is 19 bytes, so the loop stops at 55189 lines or 1048591 bytes, 15 over the limit
    // of 1048576.
    std::string lines;
    while (lines.size() <= 1024 * 1024) lines += "ro.bootup.record=5\n";
    writeFile(longFile, lines);
    struct Case {
        std::string profile;
        std::string error;
    };
    const Case cases[] = {
        {"/dev/zero", "cannot read profile /dev/zero: not a regular file"},
        {fifo, "cannot read profile " + fifo + ": not a regular file"},
        {mRoot, "cannot read profile " + mRoot + ": not a regular file"},
        {longFile, "cannot read profile " + longFile + ": longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // Opened before the fork so that parent and child share it: the child writes its error
        // text there and the parent reads it back.
        FILE* out = tmpfile();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // SIGALRM's default action kills the child, so WIFEXITED is false below and the case
            // fails.
            alarm(10);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            // One GiB of address space. The sanitizers reserve far more than that for their own
            // bookkeeping and could not run under it.
            const rlimit memory = {1ULL << 30, 1ULL << 30};
            setrlimit(RLIMIT_AS, &memory);
#endif
            std::string error;
            bool booted = true;
            try {
                booted = bootDevice(std::vector<std::string>{c.profile}, &error);
            } catch (...) {  // out of memory: the child never returns into the test
                _exit(2);
            }
            fputs(error.c_str(), out);
            // _exit does not flush stdio buffers, so without this the text would be lost.
            fflush(out);
            // Refusal is the expected outcome and gives 0; a boot that went through gives 1, an
            // exception 2.
            _exit(booted ? 1 : 0);
        }
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, which leaves the time limit to
        // waitUntil.
        bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
        // SIGKILL cannot be caught, so the blocking waitpid returns soon and leaves no zombie.
        if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
        EXPECT_TRUE(ended) << c.profile << " hung";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.profile << ": " << status;
        std::string error(4096, '\0');
        // The file offset is shared with the child and stands at the end of its text.
        rewind(out);
        error.resize(fread(error.data(), 1, error.size(), out));
        fclose(out);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(hostprops::getProperty("sys.boot_completed"), "1");
}

TEST_F(BootTest, NeedsAnExistingRoot) {
    std::string missing = mRoot + "/missing";
    setenv("ZUDIAGNOSE_ROOT", missing.c_str(), 1);
    std::string error;
    EXPECT_FALSE(bootDevice(std::vector<std::string>{}, &error));
    EXPECT_EQ(error, "device root " + missing + " does not exist (provision it first)");
    // A refused boot must not create the missing folder as a side effect.
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace testing
}  // namespace android
