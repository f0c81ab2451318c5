/*
 * Runs parseInt32 over a table of texts, among them both ends of the signed 32-bit range, the
 * first value beyond each, signs, spaces and other notations, and checks its answer together with
 * what it leaves in the output.
 */
#include <climits>

#include "DecimalArg.h"
#include "support/DeviceRootTest.h"

namespace zudiagnose {
namespace {

class DecimalArgTest : public android::testing::DeviceRootTest {};

TEST_F(DecimalArgTest, TakesEverySigned32BitDecimalAndNothingElse) {
    struct Case {
        const char* text;
        bool accepted;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"150", true, 150},
        {"+7", true, 7},
        {"007", true, 7},
        {"-1", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"12abc", false, 0},
        {"--1", false, 0},
        {"1.0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 42 is no case's value, so a refused text must leave the output untouched and an accepted
        // one must overwrite it, even with 0.
        int32_t value = 42;
        EXPECT_EQ(parseInt32(c.text, &value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : 42);
    }
}

}  // namespace
}  // namespace zudiagnose
