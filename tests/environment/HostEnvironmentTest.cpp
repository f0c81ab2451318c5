// The host's side of the seam: device paths under the device root, the system user as the host
// build plays it.

#include <diagnose/DeviceEnvironment.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace android {
namespace {

// Each test changes the process environment and then calls the functions under test, so the
// expectations hold only if the variables are read at call time, not cached from an earlier call.
class HostEnvironmentTest : public ::testing::Test {
protected:
    // The environment outlives a test, so a value left set here would reach the next test in the
    // same process, such as the one that expects no capture limit at its start.
    void TearDown() override {
        unsetenv("ZUDIAGNOSE_ROOT");
        unsetenv("ZUDIAGNOSE_SYSTEM_UID");
        unsetenv("ZUDIAGNOSE_SYSTEM_GID");
        unsetenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS");
    }
};

TEST_F(HostEnvironmentTest, DevicePathsLiveUnderTheRoot) {
    const struct {
        const char* root;
        const char* path;
        const char* expected;
    } cases[] = {{"/r", "/data", "/r/data"},
                 {"/tmp/root one", "/data/zudiagnose/12", "/tmp/root one/data/zudiagnose/12"},
                 {"/r", "/dev/block/bootdevice/by-name/reserve2",
                  "/r/dev/block/bootdevice/by-name/reserve2"}};
    for (const auto& c : cases) {
        setenv("ZUDIAGNOSE_ROOT", c.root, 1);
        EXPECT_EQ(environment::devicePath(c.path), c.expected) << c.root << " + " << c.path;
    }
}

TEST_F(HostEnvironmentTest, SystemUserIsTheOneTheHostPlays) {
    // The two ids differ so that a mix-up of user and group would show.
    setenv("ZUDIAGNOSE_SYSTEM_UID", "4321", 1);
    setenv("ZUDIAGNOSE_SYSTEM_GID", "4322", 1);
    EXPECT_EQ(environment::systemUid(), 4321u);
    EXPECT_EQ(environment::systemGid(), 4322u);
    unsetenv("ZUDIAGNOSE_SYSTEM_UID");
    unsetenv("ZUDIAGNOSE_SYSTEM_GID");
    EXPECT_EQ(environment::systemUid(), geteuid() == 0 ? 1000u : geteuid());
    // The group also depends on the effective user: with user 0 and group 5, 1000 is expected, not
    // 5.
    EXPECT_EQ(environment::systemGid(), geteuid() == 0 ? 1000u : getegid());
}

// The debugging knob of a host daemon: a positive number of milliseconds, else none.
TEST_F(HostEnvironmentTest, CaptureLimitOverrideIsAPositiveNumberOfMilliseconds) {
    // Checked before the loop, which leaves the variable set.
    EXPECT_EQ(environment::captureLimitOverride().count(), 0) << "unset";
    const struct {
        const char* text;
        // Trailing text voids the whole value: "12ms" gives 0, not 12.
        long long expected;
    } cases[] = {{"200", 200}, {"1", 1}, {"0", 0}, {"-5", 0}, {"12ms", 0}, {"", 0}};
    for (const auto& c : cases) {
        setenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS", c.text, 1);
        EXPECT_EQ(environment::captureLimitOverride().count(), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace android
