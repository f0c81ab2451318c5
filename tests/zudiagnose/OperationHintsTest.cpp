// The hint after a status of 0: one line, or none, for each operation, type and root state.

#include <gtest/gtest.h>

#include <string>

#include "OperationHints.h"

namespace zudiagnose {
namespace {

// The first flag says whether feature switch 71 is on, the second whether persist.sys.qxdm still
// marks a modem capture as running; the expected texts below tie each flag to its property.
constexpr HintState kOn{true, false};
constexpr HintState kOff{false, false};
constexpr HintState kQxdmRunning{true, true};

struct HintCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only characters
    // gtest accepts there, with no spaces or dashes.
    const char* name;
    const char* operation;
    // Signed, because types below the valid range are cases too (-1 and -5).
    int32_t type;
    HintState state;
    // The whole text including the final newline; "" means that no hint is due.
    const char* expected;  // %R stands for the root
};

// The rows also pin which condition wins. With the switch off, type -1 gets the switch hint and
// not the range hint. With it on, 1 and 150 are the ends of the valid range, while 0, 151 and 200
// fall outside it. The two captures skip the range check, and the running mark changes the hint of
// saveQxdmLog but not that of saveDiagLog.
const HintCase kHintCases[] = {
    {"ReportInRange", "writeDiagData", 150, kOn, ""},
    {"ReportAbove", "addIssueCount", 151, kOn,
     "zudiagnose: hint: type 151 is outside 1 to 150 and has no record, so nothing is stored or "
     "reported (zudiagnose logcat -d -s ZuDiagnoseService shows why)\n"},
    {"ReportZero", "setIssueNumber", 0, kOn,
     "zudiagnose: hint: type 0 is outside 1 to 150 and has no record, so nothing is stored or "
     "reported (zudiagnose logcat -d -s ZuDiagnoseService shows why)\n"},
    {"SwitchOff", "setDiagData", 3, kOff,
     "zudiagnose: hint: feature switch 71 is off (persist.vendor.zuf.feature.71 is not \"1\"), so "
     "the service did nothing; 'zudiagnose setprop persist.vendor.zuf.feature.71 1' turns it "
     "on\n"},
    {"SwitchOffBeforeRange", "readDiagData", -1, kOff,
     "zudiagnose: hint: feature switch 71 is off (persist.vendor.zuf.feature.71 is not \"1\"), so "
     "the service did nothing; 'zudiagnose setprop persist.vendor.zuf.feature.71 1' turns it "
     "on\n"},
    {"ReadRecord", "readDiagData", 1, kOn,
     "zudiagnose: hint: if the service took the request, the record is written to the log: "
     "zudiagnose logcat -d -s ZuDiagnoseService\n"},
    {"ReadNoRecord", "readDiagData", 200, kOn,
     "zudiagnose: hint: type 200 is outside 1 to 150 and has no record, so nothing is stored or "
     "reported (zudiagnose logcat -d -s ZuDiagnoseService shows why)\n"},
    {"DiagLog", "saveDiagLog", 12, kOn,
     "zudiagnose: hint: if the service took the request, the logs are in %R/data/zudiagnose/12 "
     "within seconds; a refusal for frequency also answers 0: zudiagnose logcat -d -s "
     "ZuDiagnoseService\n"},
    // The captures take any type.
    {"DiagLogAnyType", "saveDiagLog", -5, kOn,
     "zudiagnose: hint: if the service took the request, the logs are in %R/data/zudiagnose/-5 "
     "within seconds; a refusal for frequency also answers 0: zudiagnose logcat -d -s "
     "ZuDiagnoseService\n"},
    {"DiagLogWhileQxdmRuns", "saveDiagLog", 12, kQxdmRunning,
     "zudiagnose: hint: if the service took the request, the logs are in %R/data/zudiagnose/12 "
     "within seconds; a refusal for frequency also answers 0: zudiagnose logcat -d -s "
     "ZuDiagnoseService\n"},
    {"QxdmLog", "saveQxdmLog", 999, kOn,
     "zudiagnose: hint: if the service took the request, the modem log is copied to "
     "%R/sdcard/zudiagnose/qxdm_logs/999 after about 30 s; a refusal for frequency also answers "
     "0: zudiagnose logcat -d -s ZuDiagnoseService\n"},
    {"QxdmStillRunning", "saveQxdmLog", 12, kQxdmRunning,
     "zudiagnose: hint: a modem capture is still marked running (persist.sys.qxdm is \"yes\"), "
     "so none was started; if none runs, 'zudiagnose setprop persist.sys.qxdm no' clears the "
     "mark\n"},
};

class OperationHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(OperationHintTest, OneLineOrNone) {
    const HintCase& c = GetParam();
    // The space shows that the root goes into the hint as it is, neither quoted nor escaped.
    const std::string root = "/tmp/a root";
    std::string expected = c.expected;
    // Each search starts again from the beginning, so the loop ends only because the root itself
    // holds no "%R". Here "%R/data/zudiagnose/12" becomes "/tmp/a root/data/zudiagnose/12".
    for (size_t at; (at = expected.find("%R")) != std::string::npos;) expected.replace(at, 2, root);
    // The state is passed in as an argument, so a case needs no properties set and no daemon.
    EXPECT_EQ(operationHint(c.operation, c.type, c.state, root), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OperationHintTest, ::testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zudiagnose
