// The device's side of the seam: paths stand as they are and the system user is AID_SYSTEM,
// whatever the host build's variables say. Runs on a device and on a host.

#include <diagnose/DeviceEnvironment.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace android {
namespace {

class DeviceEnvironmentTest : public ::testing::Test {
protected:
    // The host's variables, set to what would move a host path or user, must not matter here.
    void SetUp() override {
        setenv("ZUDIAGNOSE_ROOT", "/elsewhere", 1);
        setenv("ZUDIAGNOSE_SYSTEM_UID", "4321", 1);
        setenv("ZUDIAGNOSE_SYSTEM_GID", "4321", 1);
        setenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS", "200", 1);
    }
    void TearDown() override {
        unsetenv("ZUDIAGNOSE_ROOT");
        unsetenv("ZUDIAGNOSE_SYSTEM_UID");
        unsetenv("ZUDIAGNOSE_SYSTEM_GID");
        unsetenv("ZUDIAGNOSE_CAPTURE_LIMIT_MS");
    }
};

TEST_F(DeviceEnvironmentTest, DevicePathsStandAsTheyAre) {
    const char* paths[] = {"/mnt/vendor/persist/ZuDiagnose/zudiagnosedata",
                           "/dev/block/bootdevice/by-name/reserve2",
                           "/data",
                           "/data/zudiagnose/12",
                           "/system/bin/logcat",
                           "/sys/module/param_read_write/parameters"};
    for (const char* path : paths) EXPECT_EQ(environment::devicePath(path), path);
}

TEST_F(DeviceEnvironmentTest, SystemUserIsAidSystem) {
    EXPECT_EQ(environment::systemUid(), 1000u);
    EXPECT_EQ(environment::systemGid(), 1000u);
}

TEST_F(DeviceEnvironmentTest, NoCaptureLimitOverride) {
    EXPECT_EQ(environment::captureLimitOverride().count(), 0);
}

}  // namespace
}  // namespace android
