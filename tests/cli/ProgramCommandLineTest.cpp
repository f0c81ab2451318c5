// Every program's command line, run for real: each takes the device root as "--root DIR" and as
// "--root=DIR", and words each usage error in the one form, "PROGRAM: [COMMAND: ]MESSAGE (see
// PROGRAM [COMMAND ]--help)", whose hint is a command that answers with its help.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Programs.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

// The tables below hold an enumerator instead of a path because the installed logcat's path
// depends on the test's root, which exists only once a test runs; binaryOf turns the choice into a
// path at that point.
enum class Program { kDaemon, kTool, kDevice, kLogcat, kInstalledLogcat };

// The installed logcat is the copy provisioning puts in the test's own root.
std::string binaryOf(Program program, const std::string& root) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a program is added without a path.
    switch (program) {
        case Program::kDaemon:
            return ZUDIAGNOSED_BIN;
        case Program::kTool:
            return ZUDIAGNOSE_BIN;
        case Program::kDevice:
            return ZUDIAGNOSE_DEVICE_BIN;
        case Program::kLogcat:
            return ZUDIAGNOSE_LOGCAT_BIN;
        case Program::kInstalledLogcat:
            return root + "/system/bin/logcat";
    }
    // Reached only by a value that matches no enumerator.
    return "";
}

// The first list is taken by value and extended, so a shared list such as kDumpMain stays
// unchanged however many cases use it. Nested calls build a command line from left to right.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts the root in place of each "%R": with the root /r/given, "booted %R: 1" becomes "booted
// /r/given: 1". The search starts again from the front after each replacement, so the root must
// not contain "%R" itself, or the loop would not end.
std::string replaced(std::string text, const std::string& root) {
    for (size_t at; (at = text.find("%R")) != std::string::npos;) text.replace(at, 2, root);
    return text;
}

// One command line, run as binary, before, root option, after. The split matters for the tool: its
// logcat command takes the root either ahead of the command word (ToolLogcat) or behind it
// (ToolLogcatsOwnRoot).
struct RootCase {
    const char* name;
    Program program;
    std::vector<std::string> before;  // the words before the root option
    std::vector<std::string> after;   // and after it
    const char* below;                // the root given: the test's "given" folder and this
    int exitCode;
    const char* says;  // found in the output or the error; %R stands for the root given
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// where it would otherwise dump the struct's bytes.
void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

// Must stand above kRootCases, whose initializers copy it: within one file, such objects are built
// in the order of their definitions. As in Android's logcat, -d prints what is logged and exits,
// and -v raw prints the message alone.
const std::vector<std::string> kDumpMain = {"-d", "-v", "raw", "-b", "main"};

// Each expected text depends on the root given: it either spells that path through %R or is the
// log line that SetUp writes below "given". A program that fell back to the environment's root
// would therefore fail its case, even if it exited with the right code.
const RootCase kRootCases[] = {
    // No daemon starts: the root given is not there, and the daemon says which it looked at.
    {"Daemon", Program::kDaemon, {}, {}, "/missing", 1, "device root %R is not a directory"},
    {"ToolOperation",
     Program::kTool,
     {},
     {"readDiagData", "1"},
     "",
     2,
     "no daemon serves \"zudiagnose\" at %R/dev/socket/zudiagnose"},
    {"ToolLogcat",
     Program::kTool,
     {},
     joined({"logcat"}, kDumpMain),
     "",
     0,
     "from the given root\n"},
    {"ToolLogcatsOwnRoot", Program::kTool, {"logcat"}, kDumpMain, "", 0, "from the given root\n"},
    {"DeviceProvision", Program::kDevice, {}, {"provision"}, "/device", 0, "provisioned %R\n"},
    {"DeviceBoot",
     Program::kDevice,
     {},
     {"boot", "ro.remount.runtime=1"},
     "",
     0,
     "booted %R: 1 properties, 0 nodes\n"},
    {"Logcat", Program::kLogcat, {}, kDumpMain, "", 0, "from the given root\n"},
    // The root given beats the one the installed copy would find by its own path.
    {"InstalledLogcat", Program::kInstalledLogcat, {}, kDumpMain, "", 0, "from the given root\n"},
};

// Sets up two roots: mRoot, which the programs get from the environment, and mRoot + "/given",
// which they get from the option. WithParamInterface adds the parameter alone, since
// DeviceRootTest already supplies the test base class.
class RootOptionTest : public DeviceRootTest, public ::testing::WithParamInterface<RootCase> {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        // The environment's root is provisioned (for the installed logcat) and logs nothing
        // of the given one.
        ToolResult provisioned = runProgram(mRoot, {ZUDIAGNOSE_DEVICE_BIN, "provision"});
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no case runs on
        // a root that was not provisioned.
        ASSERT_EQ(provisioned.exitCode, 0) << provisioned.err;
        // The text after the tab is the message, which is all that -v raw shows; the cases expect
        // it with its newline.
        writeFile(mRoot + "/given/dev/log/main",
                  "1700000000.000000000 1 1 0 4 T\tfrom the given root\n");
    }
};

TEST_P(RootOptionTest, TakesTheRootSeparateOrJoined) {
    const RootCase& c = GetParam();
    // With mRoot at /r, the Daemon case gets /r/given/missing, the DeviceProvision case
    // /r/given/device, and an empty below gives /r/given itself.
    std::string root = mRoot + "/given" + c.below;
    // This takes mRoot and not the root given: the installed logcat sits in the environment's
    // root, so its own path and the option disagree and the option has to win.
    std::string binary = binaryOf(c.program, mRoot);
    // The first form is two words of the command line, the second is one. Both run in the same
    // test on the same root, so a case's command must succeed with the same text when repeated, as
    // provision and boot do here.
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--root", root}, std::vector<std::string>{"--root=" + root}}) {
        SCOPED_TRACE(option[0]);
        // For ToolLogcatsOwnRoot this runs: zudiagnose logcat --root /r/given -d -v raw -b main.
        ToolResult result =
            runProgram(mRoot, joined(joined(joined({binary}, c.before), option), c.after));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        // The two streams are searched as one, because a case does not state which of them carries
        // its text.
        EXPECT_NE((result.out + result.err).find(replaced(c.says, root)), std::string::npos)
            << result.out << result.err;
    }
}

// The case name becomes the end of the test's name, so it must be unique within the table and hold
// only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Programs, RootOptionTest, ::testing::ValuesIn(kRootCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    Program program;
    // Kept apart from the binary because the hint gives a bare name, while the test runs the
    // program by its path.
    const char* programName;  // the first word of the hint
    std::vector<std::string> args;
    const char* error;  // the whole of standard error
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

// An error found before the command word names only the program, as for "--bogus dump"; one found
// after it names the command twice, before the message and in the hint, as for "dump --tables". A
// root option with no value and one with an empty value get the same message.
const UsageCase kUsageCases[] = {
    {"DaemonUnknownOption",
     Program::kDaemon,
     "zudiagnosed",
     {"--bogus"},
     "zudiagnosed: unknown option '--bogus' (see zudiagnosed --help)\n"},
    {"DaemonRootWithoutValue",
     Program::kDaemon,
     "zudiagnosed",
     {"--root"},
     "zudiagnosed: option '--root' needs a directory (see zudiagnosed --help)\n"},
    {"DaemonRootEmpty",
     Program::kDaemon,
     "zudiagnosed",
     {"--root="},
     "zudiagnosed: option '--root' needs a directory (see zudiagnosed --help)\n"},
    {"DaemonThreads",
     Program::kDaemon,
     "zudiagnosed",
     {"--threads=0"},
     "zudiagnosed: --threads takes 1 to 256, not \"0\" (see zudiagnosed --help)\n"},
    {"DaemonOperand",
     Program::kDaemon,
     "zudiagnosed",
     {"serve"},
     "zudiagnosed: unexpected argument \"serve\" (see zudiagnosed --help)\n"},
    {"ToolUnknownOption",
     Program::kTool,
     "zudiagnose",
     {"--bogus", "dump"},
     "zudiagnose: unknown option '--bogus' (see zudiagnose --help)\n"},
    {"ToolRootWithoutValue",
     Program::kTool,
     "zudiagnose",
     {"--root"},
     "zudiagnose: option '--root' needs a directory (see zudiagnose --help)\n"},
    {"ToolNoCommand",
     Program::kTool,
     "zudiagnose",
     {},
     "zudiagnose: no command given (see "
     "zudiagnose --help)\n"},
    {"ToolUnknownCommand",
     Program::kTool,
     "zudiagnose",
     {"frobnicate"},
     "zudiagnose: unknown command \"frobnicate\" (see zudiagnose --help)\n"},
    {"OperationArgumentCount",
     Program::kTool,
     "zudiagnose",
     {"writeDiagData", "1"},
     "zudiagnose: writeDiagData: takes 2 arguments, TYPE DESC (see zudiagnose writeDiagData "
     "--help)\n"},
    // A negative TYPE is a word of the operation, not an option.
    {"OperationNegativeType",
     Program::kTool,
     "zudiagnose",
     {"addIssueCount", "-1"},
     "zudiagnose: addIssueCount: takes 2 arguments, TYPE COUNT (see zudiagnose addIssueCount "
     "--help)\n"},
    {"OperationNotADecimal",
     Program::kTool,
     "zudiagnose",
     {"addIssueCount", "1", "0x10"},
     "zudiagnose: addIssueCount: COUNT must be a signed 32-bit decimal, not \"0x10\" (see "
     "zudiagnose addIssueCount --help)\n"},
    {"DumpUnknownOption",
     Program::kTool,
     "zudiagnose",
     {"dump", "--tables"},
     "zudiagnose: dump: unknown option '--tables' (see zudiagnose dump --help)\n"},
    {"DumpTypeWithoutValue",
     Program::kTool,
     "zudiagnose",
     {"dump", "--type"},
     "zudiagnose: dump: option '--type' needs a type (see zudiagnose dump --help)\n"},
    {"VerifyTooManyFiles",
     Program::kTool,
     "zudiagnose",
     {"verify", "a", "b", "c"},
     "zudiagnose: verify: takes at most IMAGE and MIRROR (see zudiagnose verify --help)\n"},
    {"GetpropTooManyKeys",
     Program::kTool,
     "zudiagnose",
     {"getprop", "a", "b", "c"},
     "zudiagnose: getprop: takes at most KEY and DEFAULT (see zudiagnose getprop --help)\n"},
    // An option is never taken for a KEY; Android's -T and -Z have nothing to show here.
    {"GetpropTypesOption",
     Program::kTool,
     "zudiagnose",
     {"getprop", "-T"},
     "zudiagnose: getprop: unknown option '-T' (the host store keeps no property types or "
     "SELinux contexts) (see zudiagnose getprop --help)\n"},
    {"GetpropContextOptionBeforeKey",
     Program::kTool,
     "zudiagnose",
     {"getprop", "-Z", "ro.build.version.ota"},
     "zudiagnose: getprop: unknown option '-Z' (the host store keeps no property types or "
     "SELinux contexts) (see zudiagnose getprop --help)\n"},
    {"GetpropOtherOption",
     Program::kTool,
     "zudiagnose",
     {"getprop", "--all"},
     "zudiagnose: getprop: unknown option '--all' (see zudiagnose getprop --help)\n"},
    {"SetpropWithoutValue",
     Program::kTool,
     "zudiagnose",
     {"setprop", "a"},
     "zudiagnose: setprop: takes KEY VALUE (see zudiagnose setprop --help)\n"},
    {"ToolLogcatUnknownOption",
     Program::kTool,
     "zudiagnose",
     {"logcat", "-x"},
     "zudiagnose: logcat: unknown option '-x' (see zudiagnose logcat --help)\n"},
    {"DeviceUnknownOption",
     Program::kDevice,
     "zudiagnose-device",
     {"--frob", "provision"},
     "zudiagnose-device: unknown option '--frob' (see zudiagnose-device --help)\n"},
    {"DeviceRootWithoutValue",
     Program::kDevice,
     "zudiagnose-device",
     {"--root"},
     "zudiagnose-device: option '--root' needs a directory (see zudiagnose-device --help)\n"},
    {"DeviceNoCommand",
     Program::kDevice,
     "zudiagnose-device",
     {},
     "zudiagnose-device: no command given (see zudiagnose-device --help)\n"},
    {"DeviceUnknownCommand",
     Program::kDevice,
     "zudiagnose-device",
     {"reboot"},
     "zudiagnose-device: unknown command \"reboot\" (see zudiagnose-device --help)\n"},
    {"ProvisionOperand",
     Program::kDevice,
     "zudiagnose-device",
     {"provision", "now"},
     "zudiagnose-device: provision: takes no arguments (see zudiagnose-device provision "
     "--help)\n"},
    {"BootBadEntry",
     Program::kDevice,
     "zudiagnose-device",
     {"boot", "sys.foo=1"},
     "zudiagnose-device: boot: property sys.foo is not set at boot (a profile holds ro. and "
     "persist. ones) (see zudiagnose-device boot --help)\n"},
    {"RunUnknownOption",
     Program::kDevice,
     "zudiagnose-device",
     {"run", "--bogus"},
     "zudiagnose-device: run: unknown option '--bogus' (see zudiagnose-device run --help)\n"},
    {"RunDelayWithoutValue",
     Program::kDevice,
     "zudiagnose-device",
     {"run", "--oem-copy-delay"},
     "zudiagnose-device: run: option '--oem-copy-delay' needs a number of milliseconds (see "
     "zudiagnose-device run --help)\n"},
    {"LogcatUnknownOption",
     Program::kLogcat,
     "logcat",
     {"-x"},
     "logcat: unknown option '-x' (see logcat --help)\n"},
    {"LogcatRootWithoutValue",
     Program::kLogcat,
     "logcat",
     {"--root"},
     "logcat: option '--root' needs a directory (see logcat --help)\n"},
    {"LogcatBadBuffer",
     Program::kLogcat,
     "logcat",
     {"-b", "mian"},
     "logcat: unknown buffer 'mian' (known: main, system, crash, events, radio, kernel, all, "
     "default) (see logcat --help)\n"},
};

// Provisions nothing, so the errors must come without a provisioned root. A case for
// Program::kInstalledLogcat would first need the provisioning that RootOptionTest does.
class UsageErrorTest : public DeviceRootTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, OneLineInTheOneFormExit2) {
    const UsageCase& c = GetParam();
    std::string binary = binaryOf(c.program, mRoot);
    ToolResult result = runProgram(mRoot, joined({binary}, c.args));
    EXPECT_EQ(result.exitCode, 2);
    // A usage error leaves standard output empty, so a caller that reads the output never takes
    // the message for data.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error);

    // The hint names a command that shows its help.
    std::smatch hint;
    // The pattern is tied to the end of the text and needs "(see ", so an earlier parenthesis,
    // such as the remark on property types, is not taken for the hint. The match refers into
    // result.err, which must stay unchanged while hint is in use; the help run below therefore
    // gets a result of its own.
    ASSERT_TRUE(std::regex_search(result.err, hint, std::regex(R"(\(see (.*) --help\)\n$)")));
    std::istringstream words(hint[1].str());
    std::string word;
    words >> word;
    ASSERT_EQ(word, c.programName);
    // The checked program name is swapped for the binary's path and the remaining words are kept:
    // "zudiagnose getprop" becomes the binary, "getprop" and "--help".
    std::vector<std::string> help = {binary};
    while (words >> word) help.push_back(word);
    help.push_back("--help");
    ToolResult helped = runProgram(mRoot, help);
    EXPECT_EQ(helped.exitCode, 0) << hint[1] << ": " << helped.err;
    // Leaving out the first letter accepts both "Usage:" and "usage:".
    EXPECT_NE(helped.out.find("sage:"), std::string::npos) << hint[1] << ": " << helped.out;
    EXPECT_EQ(helped.err, "") << hint[1];
}

// Names need to be unique only within this table, since the suite's name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Programs, UsageErrorTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing
}  // namespace android
