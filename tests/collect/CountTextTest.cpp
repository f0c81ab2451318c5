// Counts from property and node text: atoi's reading for values in range, saturation outside.

#include <gtest/gtest.h>

#include <string>

#include "collect/CountText.h"

namespace android {
namespace {

// Checks the two ways a count becomes an int32_t: parseCount reads it from decimal text, run over
// a table of inputs, and clampCount narrows a wider integer.
struct Parse {
    std::string text;
    int32_t expected;
};

TEST(CountTextTest, ParsesLikeAtoiAndSaturates) {
    // Reading stops at the first character that cannot continue the number, so "12abc" gives 12
    // and "0x10" gives 0.
    const Parse table[] = {
        {"", 0},
        {"abc", 0},
        {"12", 12},
        {"12\n", 12},
        {" \t\n\v\f\r7", 7},
        {"+5", 5},
        {"-5", -5},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"12abc", 12},
        {"00000000000000000000042", 42},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999999999", INT32_MIN},
    };
    for (const Parse& p : table) {
        EXPECT_EQ(parseCount(p.text.c_str()), p.expected) << "text \"" << p.text << "\"";
    }
}

TEST(CountTextTest, ClampsToInt32) {
    EXPECT_EQ(clampCount(0), 0);
    EXPECT_EQ(clampCount(INT32_MAX), INT32_MAX);
    // The cast widens before the addition, since INT32_MAX + 1 in plain int would overflow, which
    // is undefined.
    EXPECT_EQ(clampCount(static_cast<int64_t>(INT32_MAX) + 1), INT32_MAX);
    EXPECT_EQ(clampCount(INT32_MIN), INT32_MIN);
    EXPECT_EQ(clampCount(static_cast<int64_t>(INT32_MIN) - 1), INT32_MIN);
    EXPECT_EQ(clampCount(INT64_MAX), INT32_MAX);
}

}  // namespace
}  // namespace android
