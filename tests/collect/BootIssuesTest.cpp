// readIssue over tables of property and node values: what it reports, in which order, and what
// it logs. The reporting operations are recorded instead of queued.

#include <ZuDiagnoseService.h>
#include <string.h>
#include <sys/stat.h>
#include <zuhost/PropertyStore.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/DeviceRootTest.h"
#include "support/ServiceLogLines.h"
#include "support/ServiceWithoutStartUp.h"

namespace android {
namespace {

using testing::DeviceRootTest;
using testing::errorLine;
using testing::infoLine;

// One call of a reporting operation as readIssue made it.
struct Report {
    std::string operation;  // "addIssueCount" or "setDiagData"
    int32_t type;
    // Empty for addIssueCount, which takes no description.
    std::string desc;
    int32_t count;
    // Lets EXPECT_EQ compare whole vectors of reports, so a missing, extra or reordered report
    // fails as well as a wrong value.
    bool operator==(const Report& o) const {
        return operation == o.operation && type == o.type && desc == o.desc && count == o.count;
    }
};

// GoogleTest uses this to print reports in a failed comparison, in the form of the call that was
// made.
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << r.operation << "(" << r.type << ", \"" << r.desc << "\", " << r.count << ")";
}

// Only readIssue is run, and the reports it makes are recorded.
class RecordingService : public testing::ServiceWithoutStartUp {
public:
    // Overrides the reporting operation, so a call from readIssue ends in mReports. The return
    // value 0 is the same for any input.
    int32_t addIssueCount(int32_t type, int32_t count) override {
        mReports.push_back({"addIssueCount", type, "", count});
        return 0;
    }
    int32_t setDiagData(int32_t type, const char* desc, int32_t count) override {
        // The text is copied into a std::string, so the record stays valid after the caller's
        // buffer is gone.
        mReports.push_back({"setDiagData", type, desc, count});
        return 0;
    }
    // Grows in call order and is never cleared here; a second readIssue on the same service
    // appends to it.
    std::vector<Report> mReports;
};

// These are paths as the device sees them. The tests pass them through path() before creating
// anything, which places them in the test's own root.
constexpr const char* kModemNode = "/sys/module/param_read_write/parameters/restart_08_count";
constexpr const char* kKirnNode = "/sys/class/power_supply/battery/ng_count";
constexpr const char* kBatteryNode = "/sys/class/power_supply/bms/battery_health";
constexpr const char* kSubsystemNode =
    "/sys/module/param_read_write/parameters/restart_other_count";
const char* const kAllNodes[] = {kModemNode, kKirnNode, kBatteryNode, kSubsystemNode};

// Taken from the C library instead of being spelled out, so the expected lines match its wording.
// It must be defined before kFourOpenErrors, which uses it during initialisation.
const std::string kNoEntry = strerror(ENOENT);
// The order is the one in which the nodes are expected to be opened: modem 0, kirn 1, battery 2,
// subsystem 3. The tables below pick single lines by these indexes.
const std::vector<CapturedLine> kFourOpenErrors = {
    errorLine("readIssue: open modem crash file failed! " + kNoEntry),
    errorLine("readIssue: open kirn fail file failed! " + kNoEntry),
    errorLine("readIssue: open bms battery health file failed! " + kNoEntry),
    errorLine("readIssue: open subsystem error file failed! " + kNoEntry),
};

// A node that is a directory opens but cannot be read.
constexpr const char* kDirectory = "\x01directory";

// One row holds the complete input and the complete outcome. A property or node it doesn't name is
// left unset or missing, so each missing node has to appear among the expected lines with its open
// error.
struct Case {
    const char* name;
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> nodes;  // device path -> contents (or kDirectory)
    // Compared in full and in order; an empty list means that nothing may be reported.
    std::vector<Report> reports;
    std::vector<CapturedLine> lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The lines of the nodes not named in a case, which are missing.
std::vector<CapturedLine> withMissingNodes(std::vector<CapturedLine> lines,
                                           const std::vector<int>& missing) {
    // Appends the errors behind the lines given, which fits rows whose own lines come from
    // properties, since those are handled before the nodes.
    for (int i : missing) lines.push_back(kFourOpenErrors[i]);
    return lines;
}

// Rows about the property sources. A remount counts when either property is exactly "1"; "10", "1
// " and " 1" do not. Its line shows the time value and then the runtime value, with an unset one
// empty, hence "ISSUE_ROOT , 1". Apart from the last row, none creates a node, so all four open
// errors follow.
std::vector<Case> propertyCases() {
    // Every index of kFourOpenErrors, for rows without any node.
    const std::vector<int> all = {0, 1, 2, 3};
    // Unknown restarts are bootup minus shutdown minus 1, reported from 0 up: 5 and 3 give 1, 4
    // and 3 give 0, 3 and 3 give -1 and no report. Total restarts are the plain difference,
    // reported only above 0: 7 and 3 give 4. In the huge row 99999999999 saturates to 2147483647,
    // and taking off 1 leaves 2147483646. In the negative row 32-bit wrapping would turn
    // -4294967296 into 0 and -4294967295 into 1, and both would be reported.
    return {
        {"Defaults", {}, {}, {}, kFourOpenErrors},
        {"RemountRuntimeOne",
         {{"ro.remount.runtime", "1"}},
         {},
         {{"addIssueCount", 32, "", 1}},
         withMissingNodes({infoLine("readIssue: ISSUE_ROOT , 1")}, all)},
        {"RemountTimeOne",
         {{"ro.remount.time", "1"}, {"ro.remount.runtime", "0"}},
         {},
         {{"addIssueCount", 32, "", 1}},
         withMissingNodes({infoLine("readIssue: ISSUE_ROOT 1, 0")}, all)},
        {"RemountTenIsNotOne",
         {{"ro.remount.time", "10"}, {"ro.remount.runtime", "0"}},
         {},
         {},
         kFourOpenErrors},
        {"RemountOneSpaceIsNotOne",
         {{"ro.remount.time", "1 "}, {"ro.remount.runtime", " 1"}},
         {},
         {},
         kFourOpenErrors},
        {"UnknownRestartsFiveThree",
         {{"ro.bootup.record", "5"}, {"ro.shutdown.record", "3"}},
         {},
         {{"setDiagData", 8, "ISSUE_RESTART_UNKNOWN_REASON", 1}},
         withMissingNodes({infoLine("readIssue: ISSUE_RESTART_UNKNOWN_REASON 1")}, all)},
        {"UnknownRestartsFourThreeReportsZero",
         {{"ro.bootup.record", "4"}, {"ro.shutdown.record", "3"}},
         {},
         {{"setDiagData", 8, "ISSUE_RESTART_UNKNOWN_REASON", 0}},
         withMissingNodes({infoLine("readIssue: ISSUE_RESTART_UNKNOWN_REASON 0")}, all)},
        {"UnknownRestartsThreeThree",
         {{"ro.bootup.record", "3"}, {"ro.shutdown.record", "3"}},
         {},
         {},
         kFourOpenErrors},
        {"TotalRestartsSevenThree",
         {{"persist.sys.record.boot", "7"}, {"persist.sys.record.shutdown", "3"}},
         {},
         {{"setDiagData", 1, "ISSUE_TOTAL_RESTART", 4}},
         withMissingNodes({infoLine("readIssue: ISSUE_TOTAL_RESTART 4")}, all)},
        {"TotalRestartsEqual",
         {{"persist.sys.record.boot", "3"}, {"persist.sys.record.shutdown", "3"}},
         {},
         {},
         kFourOpenErrors},
        {"TotalRestartsBootBelowShutdown",
         {{"persist.sys.record.boot", "2"}, {"persist.sys.record.shutdown", "3"}},
         {},
         {},
         kFourOpenErrors},
        // Values beyond int32 saturate; differences beyond it are clamped, never wrapped.
        {"HugeBootupSaturates",
         {{"ro.bootup.record", "99999999999"}, {"ro.shutdown.record", "0"}},
         {},
         {{"setDiagData", 8, "ISSUE_RESTART_UNKNOWN_REASON", 2147483646}},
         withMissingNodes({infoLine("readIssue: ISSUE_RESTART_UNKNOWN_REASON 2147483646")}, all)},
        {"DifferenceBeyondInt32IsClamped",
         {{"ro.bootup.record", "2147483647"},
          {"ro.shutdown.record", "-2147483648"},
          {"persist.sys.record.boot", "2147483647"},
          {"persist.sys.record.shutdown", "-1"}},
         {},
         {{"setDiagData", 8, "ISSUE_RESTART_UNKNOWN_REASON", INT32_MAX},
          {"setDiagData", 1, "ISSUE_TOTAL_RESTART", INT32_MAX}},
         withMissingNodes({infoLine("readIssue: ISSUE_RESTART_UNKNOWN_REASON 2147483647"),
                           infoLine("readIssue: ISSUE_TOTAL_RESTART 2147483647")},
                          all)},
        {"NegativeDifferenceBeyondInt32IsNotReported",
         {{"ro.bootup.record", "-2147483648"},
          {"ro.shutdown.record", "2147483647"},
          {"persist.sys.record.boot", "-99999999999"},
          {"persist.sys.record.shutdown", "99999999999"}},
         {},
         {},
         kFourOpenErrors},
        {"EverySourceInOrder",
         {{"ro.remount.time", "1"},
          {"ro.bootup.record", "5"},
          {"ro.shutdown.record", "3"},
          {"persist.sys.record.boot", "7"},
          {"persist.sys.record.shutdown", "3"}},
         {{kModemNode, "2\n"}, {kKirnNode, "3\n"}, {kBatteryNode, "95\n"}, {kSubsystemNode, "6\n"}},
         {{"addIssueCount", 32, "", 1},
          {"setDiagData", 8, "ISSUE_RESTART_UNKNOWN_REASON", 1},
          {"setDiagData", 1, "ISSUE_TOTAL_RESTART", 4},
          {"setDiagData", 3, "ISSUE_CRASH_MODEM", 2},
          {"setDiagData", 37, "ISSUE_KIRN_FAIL", 3},
          {"setDiagData", 89, "battery_health = 95\n", 95},
          {"setDiagData", 9, "ISSUE_SUBSYSTEM_ERROR", 6}},
         {infoLine("readIssue: ISSUE_ROOT 1, "),
          infoLine("readIssue: ISSUE_RESTART_UNKNOWN_REASON 1"),
          infoLine("readIssue: ISSUE_TOTAL_RESTART 4"),
          infoLine("readIssue: ISSUE_CRASH_MODEM modem_crash_error = 2\n"),
          infoLine("readIssue: ISSUE_KIRN_FAIL kirn_fail_count = 3\n"),
          infoLine("readIssue: ISSUE_BMS_BATTERY_HEALTH bms_battery_health = 95\n"),
          infoLine("readIssue: ISSUE_SUBSYSTEM_ERROR subsystem_error_count = 6\n")}},
    };
}

// Rows about the node files. Their expected lines are written out in node order, because an open
// error can stand before, between or after the lines of nodes that were read.
std::vector<Case> nodeCases() {
    // At most eight characters of a node count: "123456789" is reported as 12345678, and
    // "Overheat" loses its line break while "Good" keeps it. The number is read from the start of
    // the text, so " +4x" gives 4 and a word gives 0. Zero and negative values are reported here,
    // unlike for total restarts. The battery report carries the text itself in its description;
    // the other three use a fixed one.
    return {
        {"NodeWithLineBreak",
         {},
         {{kModemNode, "12\n"}},
         {{"setDiagData", 3, "ISSUE_CRASH_MODEM", 12}},
         {infoLine("readIssue: ISSUE_CRASH_MODEM modem_crash_error = 12\n"), kFourOpenErrors[1],
          kFourOpenErrors[2], kFourOpenErrors[3]}},
        {"NineDigitsReadAsEight",
         {},
         {{kKirnNode, "123456789"}},
         {{"setDiagData", 37, "ISSUE_KIRN_FAIL", 12345678}},
         {kFourOpenErrors[0], infoLine("readIssue: ISSUE_KIRN_FAIL kirn_fail_count = 12345678"),
          kFourOpenErrors[2], kFourOpenErrors[3]}},
        {"BatteryHealthWord",
         {},
         {{kBatteryNode, "Good\n"}},
         {{"setDiagData", 89, "battery_health = Good\n", 0}},
         {kFourOpenErrors[0], kFourOpenErrors[1],
          infoLine("readIssue: ISSUE_BMS_BATTERY_HEALTH bms_battery_health = Good\n"),
          kFourOpenErrors[3]}},
        {"BatteryHealthLongWordCutAtEight",
         {},
         {{kBatteryNode, "Overheat\n"}},
         {{"setDiagData", 89, "battery_health = Overheat", 0}},
         {kFourOpenErrors[0], kFourOpenErrors[1],
          infoLine("readIssue: ISSUE_BMS_BATTERY_HEALTH bms_battery_health = Overheat"),
          kFourOpenErrors[3]}},
        {"NegativeAndSignedCounts",
         {},
         {{kModemNode, "-7"},
          {kKirnNode, " +4x"},
          {kBatteryNode, "99999999"},
          {kSubsystemNode, "0"}},
         {{"setDiagData", 3, "ISSUE_CRASH_MODEM", -7},
          {"setDiagData", 37, "ISSUE_KIRN_FAIL", 4},
          {"setDiagData", 89, "battery_health = 99999999", 99999999},
          {"setDiagData", 9, "ISSUE_SUBSYSTEM_ERROR", 0}},
         {infoLine("readIssue: ISSUE_CRASH_MODEM modem_crash_error = -7"),
          infoLine("readIssue: ISSUE_KIRN_FAIL kirn_fail_count =  +4x"),
          infoLine("readIssue: ISSUE_BMS_BATTERY_HEALTH bms_battery_health = 99999999"),
          infoLine("readIssue: ISSUE_SUBSYSTEM_ERROR subsystem_error_count = 0")}},
        // An empty node and an unreadable one: no line and no report, the next follows.
        {"EmptyAndUnreadableNodes",
         {},
         {{kModemNode, ""}, {kKirnNode, kDirectory}, {kSubsystemNode, "5"}},
         {{"setDiagData", 9, "ISSUE_SUBSYSTEM_ERROR", 5}},
         {kFourOpenErrors[2],
          infoLine("readIssue: ISSUE_SUBSYSTEM_ERROR subsystem_error_count = 5")}},
        {"AllNodesMissing", {}, {}, {}, kFourOpenErrors},
    };
}

class BootIssuesTest : public DeviceRootTest, public ::testing::WithParamInterface<Case> {
protected:
    // Sets the case's properties and nodes, runs readIssue once and checks what it did.
    void runCase(const Case& c) {
        for (const auto& [key, value] : c.properties) {
            // A refused property ends the case here, since readIssue would then run on other input
            // than the row describes. The assertion returns from runCase, which therefore has to
            // be void.
            ASSERT_EQ(hostprops::setProperty(key, value), hostprops::SetResult::Ok) << key;
        }
        for (const auto& [node, contents] : c.nodes) {
            if (contents == kDirectory) {
                // The directory takes the place of the node file itself, so opening it succeeds
                // and the failure comes with the read.
                testing::makeDirs(path(node));
            } else {
                testing::writeFile(path(node), contents);
            }
        }
        // Held by a strong pointer, which deletes the service when the case ends.
        sp<RecordingService> service = new RecordingService();
        // Drops what was logged while the case was being set up, so the comparison below sees only
        // the lines of readIssue.
        mLog.clear();
        service->readIssue();
        // Reports and lines are compared as two separate lists: each has its own fixed order, but
        // how they interleave is not checked.
        EXPECT_EQ(service->mReports, c.reports);
        EXPECT_EQ(mLog.lines(), c.lines);
    }
};

// One body serves both tables; the prefixes Properties and Nodes keep their test names apart.
TEST_P(BootIssuesTest, Reports) { runCase(GetParam()); }

// Shared by both instantiations. The names become part of the test names, so within a table they
// must be unique and free of spaces and punctuation.
auto caseName = [](const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.name);
};
INSTANTIATE_TEST_SUITE_P(Properties, BootIssuesTest, ::testing::ValuesIn(propertyCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Nodes, BootIssuesTest, ::testing::ValuesIn(nodeCases()), caseName);

// Nothing is remembered between starts: a second run reports the same values again.
TEST_F(BootIssuesTest, EveryStartReportsAfresh) {
    testing::writeFile(path(kModemNode), "4\n");
    // Both runs use the same object, so a value remembered in a member would show in the second
    // run.
    sp<RecordingService> service = new RecordingService();
    service->readIssue();
    service->readIssue();
    const Report modem = {"setDiagData", 3, "ISSUE_CRASH_MODEM", 4};
    // The second report must again be 4, the value in the node, and not 0 as the growth since the
    // first run would be.
    EXPECT_EQ(service->mReports, std::vector<Report>({modem, modem}));
}

}  // namespace
}  // namespace android
