/*
 * Checks that getBoolFeature is on only while the property named after the feature's number holds
 * exactly "1", and that a changed property shows in the next call.
 */
#include <unistd.h>
#include <zuf/feature.h>
#include <zuhost/PropertyStore.h>

#include "support/DeviceRootTest.h"

namespace android {
namespace {

class FeatureTest : public testing::DeviceRootTest {};

struct FeatureCase {
    const char* stored;  // nullptr: unset
    bool on;
};

TEST_F(FeatureTest, OnOnlyWhenThePropertyHoldsExactlyOne) {
    const FeatureCase cases[] = {
        {nullptr, false}, {"1", true}, {"0", false},  {"true", false},
        {"1 ", false},    {"", false}, {"01", false}, {"11", false},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(unset)");
        // Removes the value left by the previous case, so that the unset case is truly unset. The
        // result is ignored because the file may not exist yet.
        unlink(path("/data/property/persist/persist.vendor.zuf.feature.71").c_str());
        if (c.stored != nullptr) {
            ASSERT_EQ(hostprops::setProperty("persist.vendor.zuf.feature.71", c.stored),
                      hostprops::SetResult::Ok);
        }
        // Only zero or nonzero counts here.
        EXPECT_EQ(getBoolFeature(71) != 0, c.on);
        // Each number is its own switch.
        EXPECT_EQ(getBoolFeature(72), 0);
    }
}

TEST_F(FeatureTest, AnswerFollowsEveryChange) {
    setFeature(true);
    EXPECT_NE(getBoolFeature(71), 0);
    setFeature(false);
    EXPECT_EQ(getBoolFeature(71), 0);
    setFeature(true);
    EXPECT_NE(getBoolFeature(71), 0);
}

}  // namespace
}  // namespace android
