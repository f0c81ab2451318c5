// Who plays the device's system user on the host.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zuhost/SystemUser.h>

namespace android {
namespace {

// The environment belongs to the whole process, so both variables are removed after each test. A
// value left behind would replace the default ids that the first test expects.
class SystemUserTest : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("ZUDIAGNOSE_SYSTEM_UID");
        unsetenv("ZUDIAGNOSE_SYSTEM_GID");
    }
};

TEST_F(SystemUserTest, RootHandsFilesToTheRealSystemUserOthersToThemselves) {
    if (geteuid() == 0) {
        EXPECT_EQ(systemUid(), 1000u);
        EXPECT_EQ(systemGid(), 1000u);
    } else {
        EXPECT_EQ(systemUid(), geteuid());
        EXPECT_EQ(systemGid(), getegid());
    }
}

TEST_F(SystemUserTest, EnvironmentNamesTheIdsWhenItHoldsANumber) {
    const uid_t fallback = geteuid() == 0 ? 1000 : geteuid();
    // The largest number taken is 4294967294. One more is the 32-bit pattern of -1, which POSIX
    // calls reserve for "no id", so it gives the fallback. "0" counts as a real id, not as a
    // failed parse.
    const struct {
        const char* text;
        uid_t expected;
    } cases[] = {{"1000", 1000},           {"0", 0},          {"4294967294", 4294967294u},
                 {"4294967295", fallback}, {"", fallback},    {"-1", fallback},
                 {"12a", fallback},        {" 12", fallback}, {"system", fallback}};
    for (const auto& c : cases) {
        setenv("ZUDIAGNOSE_SYSTEM_UID", c.text, 1);
        EXPECT_EQ(systemUid(), c.expected) << '"' << c.text << '"';
    }
    // The user variable still holds "system" here, so the group id must come from its own
    // variable.
    setenv("ZUDIAGNOSE_SYSTEM_GID", "2000", 1);
    EXPECT_EQ(systemGid(), 2000u);
}

}  // namespace
}  // namespace android
