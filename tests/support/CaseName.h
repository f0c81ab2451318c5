// The name of a parameterised test: the short `name` field of its case, the same on every
// build, so "ctest -R" and --gtest_filter find a case by it.
//
//     INSTANTIATE_TEST_SUITE_P(Table, SomeTest, ::testing::ValuesIn(kCases), CaseName());
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace android {
namespace testing {

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace testing
}  // namespace android
