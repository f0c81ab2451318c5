// The init language as the simulator reads it: a table of scripts, each with what it defines or
// the errors it gets (naming file:line), and the tree's own two scripts.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "init/InitScript.h"

namespace zudevice {
namespace {

// One text field serves good and bad scripts alike, because readScript returns either the summary
// or the errors as a single string.
struct ScriptCase {
    const char* name;
    const char* text;
    // A summary of what was read ("service NAME|command words|classes|flags|hostless" and
    // "on TRIGGERS: command; command"), or the errors, one a line.
    const char* read;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Flattens a parsed config into text, services first and then actions, each in the order the
// config holds them. The expected texts in kCases copy this layout down to the spaces, so a change
// here means changing them too.
std::string summary(const InitConfig& config) {
    std::ostringstream out;
    for (const ServiceDefinition& s : config.services) {
        out << "service " << s.name << " @" << s.where << " |";
        // Brackets show where a word begins and ends, so "two words" as one word differs from two
        // words, and an empty word still shows as "[]".
        for (const std::string& w : s.command) out << " [" << w << "]";
        out << " | class";
        for (const std::string& c : s.classes) out << " " << c;
        // Flags appear only when set, so a case that expects neither word also checks that both
        // are off.
        out << (s.disabled ? " disabled" : "") << (s.oneshot ? " oneshot" : "");
        for (const auto& [key, value] : s.environment) out << " env " << key << "=" << value;
        // RLIM_INFINITY by name: its value differs between 32- and 64-bit builds.
        auto limit = [](auto value) {
            return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
        };
        // The resource prints as its number and not as the name the script used: on Linux "nice"
        // reads 13, RLIMIT_NOFILE 7 and RLIM_CORE 4.
        for (const ResourceLimit& l : s.limits)
            out << " rlimit " << l.resource << " " << limit(l.soft) << " " << limit(l.hard);
        // Only the option's first word is printed, so "group system log" shows as "host:group" and
        // its arguments are not compared.
        for (const ScriptLine& line : s.hostless) out << " host:" << line.words[0];
        out << "\n";
    }
    for (const ActionDefinition& a : config.actions) {
        out << "on";
        // The "&&" between triggers is not printed: "on boot && property:a=1" reads "on boot
        // property:a=1".
        for (const std::string& t : a.triggers) out << " " << t;
        out << " @" << a.where << ":";
        for (const ScriptLine& line : a.commands) {
            // Each command carries its own file and line beside the action's, so the table also
            // checks the position kept for every command.
            out << " " << line.where << "";
            for (const std::string& w : line.words) out << " [" << w << "]";
            out << ";";
        }
        out << "\n";
    }
    return out.str();
}

// Parses the text under the name "t.rc", which is why the expected positions start with it.
std::string readScript(const std::string& text, InitConfig* config = nullptr) {
    InitConfig local;
    std::vector<std::string> errors;
    parseInitScript("t.rc", text, config != nullptr ? config : &local, &errors);
    // Any error replaces the summary altogether, so a case with a bad line cannot show what was
    // still read; ABadLineLeavesTheRestRead checks that directly.
    if (errors.empty()) return summary(config != nullptr ? *config : local);
    std::string joined;
    for (const std::string& error : errors) joined += error + "\n";
    return joined;
}

// The good scripts come first and pin down quiet rules: a service without a class line gets
// "default", "-1" and "unlimited" are the same limit, and "#" starts a comment only at the start
// of a word, so "a#b" stays whole. The texts pass through C++ escapes first: "x\\ty" reaches the
// parser as a backslash and a t, which it turns into a tab. Cases with several bad lines list one
// error for each, in line order.
const ScriptCase kCases[] = {
    {"Service", "service a /system/bin/a --x y\n",
     "service a @t.rc:1 | [/system/bin/a] [--x] [y] | class default\n"},
    {"ServiceOptions",
     "service zudiagnosed /system/bin/zudiagnosed\n    class main\n    user system\n"
     "    group system log\n    rlimit nice 28 28\n    disabled\n    oneshot\n"
     "    setenv A b\n    capabilities SYS_NICE\n    seclabel u:r:x:s0\n",
     "service zudiagnosed @t.rc:1 | [/system/bin/zudiagnosed] | class main disabled oneshot env A=b"
     " rlimit 13 28 28 host:user host:group host:capabilities host:seclabel\n"},
    {"RlimitForms", "service a /a\n rlimit RLIMIT_NOFILE 10 unlimited\n rlimit RLIM_CORE -1 -1\n",
     "service a @t.rc:1 | [/a] | class default rlimit 7 10 unlimited rlimit 4 unlimited"
     " unlimited\n"},
    {"Words", "service a /a \"two words\" x\\ty \\\\ a#b # comment\n",
     "service a @t.rc:1 | [/a] [two words] [x\ty] [\\] [a#b] | class default\n"},
    {"Continuation", "# head\n\nservice a /a \\\n    b\n  class c d\n",
     "service a @t.rc:3 | [/a] [b] | class c d\n"},
    {"Action",
     "on post-fs-data\n    mkdir /data/zudiagnose 0770 system system\n"
     "    chmod 0660 /data/f\n    chown system log /data/f\n    setprop a.b \"\"\n"
     "    start x\n    restorecon /data\n",
     "on post-fs-data @t.rc:1: t.rc:2 [mkdir] [/data/zudiagnose] [0770] [system] [system]; t.rc:3"
     " [chmod] [0660] [/data/f]; t.rc:4 [chown] [system] [log] [/data/f]; t.rc:5 [setprop] [a.b]"
     " []; t.rc:6 [start] [x]; t.rc:7 [restorecon] [/data];\n"},
    {"Triggers", "on boot && property:a=1\n  stop b\n",
     "on boot property:a=1 @t.rc:1: t.rc:2 [stop] [b];\n"},
    {"MkdirEncryption", "on init\n mkdir /d 0700 root root encryption=None\n",
     "on init @t.rc:1: t.rc:2 [mkdir] [/d] [0700] [root] [root] [encryption=None];\n"},
    // Bad lines: each named by file and line; the rest is still read.
    {"NoSection", "class main\n",
     "t.rc:1: \"class\" is no section keyword (\"service\", \"on\" or \"import\")\n"},
    {"ServiceShort", "\nservice a\n",
     "t.rc:2: service needs a name and a program: service NAME PATH [ARG]...\n"},
    {"ServiceName", "service a/b /a\n",
     "t.rc:1: \"a/b\" is not a service name (letters, digits, '_', '-', '.', '@')\n"},
    {"RelativeProgram", "service a bin/a\n",
     "t.rc:1: the program of service 'a' must be an absolute path, not \"bin/a\"\n"},
    {"ClimbingProgram", "service a /../../usr/bin/touch /x\nservice b /system/./bin/b\n",
     "t.rc:1: the program of service 'a' may hold no \".\" or \"..\": \"/../../usr/bin/touch\"\n"
     "t.rc:2: the program of service 'b' may hold no \".\" or \"..\": \"/system/./bin/b\"\n"},
    {"Twice", "service a /a\nservice a /b\n",
     "t.rc:2: service 'a' is defined twice (first at t.rc:1)\n"},
    {"UnknownOption", "service a /a\n  colour red\n",
     "t.rc:2: unknown option \"colour\" of service 'a'\n"},
    {"OptionCount", "service a /a\n  user\n  oneshot now\n  rlimit nice 1\n",
     "t.rc:2: \"user\" takes 1 argument, not 0\nt.rc:3: \"oneshot\" takes 0 arguments, not 1\n"
     "t.rc:4: \"rlimit\" takes 3 arguments, not 2\n"},
    {"UnknownIds", "service a /a\n  user sytem\n  group system lgo\n",
     "t.rc:2: unknown user \"sytem\"\nt.rc:3: unknown group \"lgo\"\n"},
    {"Priority", "service a /a\n  priority -21\n",
     "t.rc:2: priority takes -20 to 19, not \"-21\"\n"},
    {"Rlimit", "service a /a\n rlimit colour 1 2\n rlimit nice x 2\n rlimit nice 3 2\n",
     "t.rc:2: rlimit: unknown resource \"colour\"\nt.rc:3: rlimit: \"x\" is no limit (a number or "
     "unlimited)\nt.rc:4: rlimit: the soft limit 3 exceeds the hard limit 2\n"},
    {"Quote", "service a /a \"open\nservice b /b\n", "t.rc:1: unterminated quote\n"},
    {"Import", "import /vendor/etc/init/x.rc\n", "t.rc:1: import is not supported on the host\n"},
    {"NoTrigger", "on\n", "t.rc:1: on needs a trigger: on TRIGGER [&& TRIGGER]...\n"},
    {"BadTriggers", "on boot &&\non && boot\non property:a\n",
     "t.rc:1: bad trigger list: \"&&\" must stand between two triggers\n"
     "t.rc:2: bad trigger list: \"&&\" must stand between two triggers\n"
     "t.rc:3: bad trigger \"property:a\": property:KEY=VALUE\n"},
    {"UnknownCommand", "on boot\n  mkdri /data/x\n", "t.rc:2: unknown command \"mkdri\"\n"},
    {"CommandWords",
     "on boot\n mkdir data/x\n mkdir /x 999\n mkdir /x 0700 nobody nogroup\n chmod 0660 f\n"
     " chown nobody\n start a/b\n mkdir /x 0700 root root colour\n",
     "t.rc:2: mkdir: \"data/x\" is not an absolute path\nt.rc:3: mkdir: \"999\" is no mode\n"
     "t.rc:4: unknown group \"nogroup\"\nt.rc:5: chmod: \"f\" is not an absolute path\n"
     "t.rc:6: \"chown\" takes 2 to 3 arguments, not 1\nt.rc:7: start: \"a/b\" is not a name\n"
     "t.rc:8: mkdir: unexpected \"colour\"\n"},
};

class InitScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(InitScriptTest, ReadsOrNamesTheFault) {
    const ScriptCase& c = GetParam();
    // The whole text is compared, so an extra error, a missing one or a different order fails the
    // case.
    EXPECT_EQ(readScript(c.text), c.read) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, InitScriptTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitScriptFaults, ABadLineLeavesTheRestRead) {
    InitConfig config;
    std::vector<std::string> errors;
    parseInitScript("t.rc", "service a /a\n  colour red\n  class main\nbad\nservice b /b\n",
                    &config, &errors);
    ASSERT_EQ(errors.size(), 2u);
    // Fatal, because the next check indexes the list.
    ASSERT_EQ(config.services.size(), 2u);
    EXPECT_EQ(config.services[0].classes, std::vector<std::string>{"main"});
}

// A file that cannot be opened gives an empty string and no error. The tests below still notice,
// since each requires a service or an action that an empty script lacks.
std::string fileText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The system_ext script names nothing below /mnt/vendor: the persist folder is the vendor's.
TEST(TreeScripts, DaemonScriptStartsTheDaemonAsTheSystemUserWithItsFolders) {
    InitConfig config;
    std::vector<std::string> errors;
    // The real path doubles as the script's name, so an error printed by the check below points at
    // the file and line to correct.
    parseInitScript(ZU_DAEMON_SCRIPT, fileText(ZU_DAEMON_SCRIPT), &config, &errors);
    // The message is evaluated only when the check fails, so errors[0] is not touched while the
    // list is empty.
    ASSERT_TRUE(errors.empty()) << errors[0];
    const ServiceDefinition* daemon = config.findService("zudiagnosed");
    ASSERT_NE(daemon, nullptr);
    // Comparing the whole list also requires that the daemon is started without arguments.
    EXPECT_EQ(daemon->command, std::vector<std::string>{"/system_ext/bin/zudiagnosed"});
    EXPECT_EQ(daemon->classes, std::vector<std::string>{"main"});
    // In init, a service that is not disabled starts together with its class, here "main".
    EXPECT_FALSE(daemon->disabled);
    std::string summaryText = summary(config);
    // This is the nice limit by its Linux number, soft and hard both 28. A search, not a full
    // comparison, lets the script gain other options without breaking the test.
    EXPECT_NE(summaryText.find("rlimit 13 28 28"), std::string::npos) << summaryText;
    EXPECT_NE(summaryText.find("on post-fs-data @"), std::string::npos);
    EXPECT_NE(summaryText.find("[mkdir] [/data/zudiagnose] [0770] [system] [system]"),
              std::string::npos);
    // Covers what summary prints, which for the options listed as "host:" is their first word
    // alone.
    EXPECT_EQ(summaryText.find("/mnt/vendor"), std::string::npos) << summaryText;
}

TEST(TreeScripts, DaemonVendorScriptMakesThePersistFolder) {
    InitConfig config;
    std::vector<std::string> errors;
    parseInitScript(ZU_DAEMON_VENDOR_SCRIPT, fileText(ZU_DAEMON_VENDOR_SCRIPT), &config, &errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    // With no services, the summary begins with the first action, which the prefix check below
    // relies on.
    EXPECT_TRUE(config.services.empty());
    std::string summaryText = summary(config);
    // rfind with position 0 tests for a prefix. The " @" after the trigger matters: without it,
    // "on post-fs-data" would match as well.
    EXPECT_EQ(summaryText.rfind("on post-fs @", 0), 0u) << summaryText;
    EXPECT_NE(summaryText.find("[mkdir] [/mnt/vendor/persist/ZuDiagnose] [0770] [system] [system]"),
              std::string::npos)
        << summaryText;
}

TEST(TreeScripts, VendorScriptDefinesTheCaptureServices) {
    InitConfig config;
    std::vector<std::string> errors;
    parseInitScript(ZU_VENDOR_SCRIPT, fileText(ZU_VENDOR_SCRIPT), &config, &errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    // These three must be both disabled and oneshot: in init's terms they start only on request,
    // not with their class, and are not started again when they exit.
    for (const char* name :
         {"diag_mdlog_system_start", "diag_mdlog_system_stop", "copy_qxdm_log"}) {
        const ServiceDefinition* service = config.findService(name);
        ASSERT_NE(service, nullptr) << name;
        EXPECT_TRUE(service->disabled && service->oneshot) << name;
    }
    // The watcher is the opposite case: it must not be disabled, so it comes up with its class
    // without being asked for.
    const ServiceDefinition* watcher = config.findService("qxdm_copylog");
    ASSERT_NE(watcher, nullptr);
    EXPECT_FALSE(watcher->disabled);
}

}  // namespace
}  // namespace zudevice
