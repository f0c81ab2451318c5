// Every program answers --version with the project's version, and every command of zudiagnose
// explains itself the same way through "help COMMAND" and "COMMAND --help".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

// Runs the built programs in a temporary device root and checks what they print about themselves.
// One table drives the exact version line of each program, another the help of each listed
// command, fetched in two ways that must agree. A last test covers the tool's own help and the
// error for an unknown command.
struct VersionCase {
    const char* name;
    const char* binary;
    const char* program;  // the name the version line starts with
};

const VersionCase kVersionCases[] = {
    {"Daemon", ZUDIAGNOSED_BIN, "zudiagnosed"},
    {"Tool", ZUDIAGNOSE_BIN, "zudiagnose"},
    {"Device", ZUDIAGNOSE_DEVICE_BIN, "zudiagnose-device"},
    {"Logcat", ZUDIAGNOSE_LOGCAT_BIN, "logcat"},
};

// DeviceRootTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class VersionTest : public DeviceRootTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, PrintsTheProjectVersion) {
    ToolResult result = runProgram(mRoot, {GetParam().binary, "--version"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The whole output is compared, so an extra line fails too. ZU_VERSION has to be a string
    // literal, because it is joined to its neighbours at compile time.
    EXPECT_EQ(result.out,
              std::string(GetParam().program) + " (libzudiagnoseservice) " ZU_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HelpCase {
    const char* name;
    const char* command;
    std::vector<std::string> mentions;  // texts the help must hold
};

const HelpCase kHelpCases[] = {
    // Every report, a count-only one too, shifts the history: the help must say so.
    {"AddIssueCount",
     "addIssueCount",
     {"COUNT", "zudiagnosedata", "reserve2", "an empty description in front"}},
    {"SetIssueNumber",
     "setIssueNumber",
     {"COUNT", "dump --type TYPE", "an empty description in front"}},
    {"WriteDiagData", "writeDiagData", {"DESC", "127 bytes"}},
    {"SetDiagData", "setDiagData", {"DESC", "COUNT"}},
    {"SaveDiagLog", "saveDiagLog", {"R/data/zudiagnose/TYPE", "within the last minute"}},
    {"SaveQxdmLog",
     "saveQxdmLog",
     {"MASK", "vendor.zudiagnose.qxdm.mask", "R/sdcard/zudiagnose/qxdm_logs/TYPE", "30"}},
    {"ReadDiagData", "readDiagData", {"system", "log", "changes nothing"}},
    {"Dump", "dump", {"--type T", "latest time", "standard output"}},
    {"Verify", "verify", {"MIRROR", "exit 0"}},
    {"Getprop", "getprop", {"KEY", "DEFAULT when KEY is unset or empty", "Changes nothing"}},
    {"Setprop", "setprop", {"VALUE", "refused"}},
    {"Logcat", "logcat", {"FILTERSPEC", "-b BUFFER"}},
};

class CommandHelpTest : public DeviceRootTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(CommandHelpTest, HelpCommandAndOptionAgree) {
    const HelpCase& c = GetParam();
    ToolResult viaHelp = runProgram(mRoot, {ZUDIAGNOSE_BIN, "help", c.command});
    ToolResult viaOption = runProgram(mRoot, {ZUDIAGNOSE_BIN, c.command, "--help"});
    EXPECT_EQ(viaHelp.exitCode, 0) << viaHelp.err;
    EXPECT_EQ(viaOption.exitCode, 0) << viaOption.err;
    // Since both outputs are equal, the loop below needs to search just one of them.
    EXPECT_EQ(viaHelp.out, viaOption.out);
    EXPECT_EQ(viaHelp.err, "");
    for (const std::string& text : c.mentions) {
        // A missing text does not end the loop, so one run reports every absent mention together
        // with the help it was looked for in.
        EXPECT_NE(viaHelp.out.find(text), std::string::npos) << text << " in\n" << viaHelp.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandHelpTest, ::testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.name); });

class HelpTest : public DeviceRootTest {};

// Without a command, "help" must print the same text as "--help". With an unknown one it exits
// with 2, and the hint reads "zudiagnose help --help" because help is itself the command that
// rejected the word.
TEST_F(HelpTest, HelpAloneIsTheProgramsUsageAndAnUnknownCommandAUsageError) {
    ToolResult alone = runProgram(mRoot, {ZUDIAGNOSE_BIN, "help"});
    ToolResult option = runProgram(mRoot, {ZUDIAGNOSE_BIN, "--help"});
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.out, option.out);
    EXPECT_NE(alone.out.find("zudiagnose help COMMAND"), std::string::npos) << alone.out;
    ToolResult unknown = runProgram(mRoot, {ZUDIAGNOSE_BIN, "help", "frob"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err,
              "zudiagnose: help: unknown command \"frob\" (see zudiagnose help --help)\n");
}

}  // namespace
}  // namespace testing
}  // namespace android
