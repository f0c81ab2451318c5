// `zudiagnose-device run`: its options, init's control requests, the stand-in modem logger and
// the two copy services answering through the host property store.

#include <android-base/properties.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <thread>

#include "Provision.h"
#include "run/CopyServices.h"
#include "run/DeviceSimulator.h"
#include "run/Run.h"
#include "run/RunOptions.h"
#include "support/CaseName.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

using std::chrono::milliseconds;
using zudevice::DeviceSimulator;
using zudevice::RunOptions;

// A bound for the simulator's answers, never one of the service's own limits.
constexpr milliseconds kAnswer{10000};

// One row of the option table. The test compares error on success as well, so a row with ok true
// carries an empty message.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string error;  // expected message when not ok
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. A failing case then prints as its quoted arguments instead of as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) *os << "\"" << arg << "\" ";
}

class RunOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(RunOptionsTest, ParsesOrNamesTheFault) {
    const OptionCase& c = GetParam();
    std::string error;
    // The message starts out empty and is compared below even when parsing succeeds, so a parser
    // that accepts the arguments must leave no text in it.
    std::optional<RunOptions> options = zudevice::parseRunOptions(c.args, &error);
    EXPECT_EQ(options.has_value(), c.ok);
    EXPECT_EQ(error, c.error);
}

// The upper bound is one day: 24 * 60 * 60 * 1000 = 86400000 ms is accepted and 86400001 is
// refused. Zero lies within the common range but is refused for the log interval with a message of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Table, RunOptionsTest,
    ::testing::Values(
        OptionCase{"None", {}, true, ""},
        OptionCase{"SilentAndDelay", {"--oem-copy-silent", "--qxdm-copy-delay", "20000"}, true, ""},
        OptionCase{"LongestInterval", {"--log-interval", "86400000"}, true, ""},
        OptionCase{"Unknown", {"--bogus"}, false, "unknown option '--bogus'"},
        OptionCase{"DelayWithoutValue",
                   {"--oem-copy-delay"},
                   false,
                   "option '--oem-copy-delay' needs a number of milliseconds"},
        OptionCase{"NegativeDelay",
                   {"--oem-copy-delay", "-1"},
                   false,
                   "--oem-copy-delay takes milliseconds from 0 to 86400000, not \"-1\""},
        OptionCase{"DelayAboveADay",
                   {"--qxdm-copy-delay", "86400001"},
                   false,
                   "--qxdm-copy-delay takes milliseconds from 0 to 86400000, not "
                   "\"86400001\""},
        OptionCase{"IntervalNotANumber",
                   {"--log-interval", "1x"},
                   false,
                   "--log-interval takes milliseconds from 0 to 86400000, not \"1x\""},
        OptionCase{"ZeroInterval",
                   {"--log-interval", "0"},
                   false,
                   "--log-interval must be at least 1 ms"}),
    android::testing::CaseName());

TEST(RunOptionsValues, KeepsWhatWasGiven) {
    std::string error;
    std::optional<RunOptions> options = zudevice::parseRunOptions(
        {"--oem-copy-delay", "1500", "--qxdm-copy-silent", "--log-interval", "7"}, &error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->oemCopyDelay, milliseconds(1500));
    EXPECT_FALSE(options->oemCopySilent);
    // No delay was given for this service, so it stays at zero; the 1500 ms belong to the other
    // copy alone. The silent switches are kept apart in the same way.
    EXPECT_EQ(options->qxdmCopyDelay, milliseconds(0));
    EXPECT_TRUE(options->qxdmCopySilent);
    EXPECT_EQ(options->logInterval, milliseconds(7));
}

// The text is an optional minus sign and digits, and the sign counts towards the limit: "-214748"
// has seven characters and passes, "12345678" has eight and fails.
TEST(TypeText, OnlyDecimalTypesOfSevenCharacters) {
    for (const char* good : {"0", "12", "-5", "1234567", "-214748"}) {
        EXPECT_TRUE(zudevice::isTypeText(good)) << good;
    }
    // The second copy uses the type as a folder name, so a slash or ".." must not get through. A
    // lone "-" fails too, because at least one digit is needed.
    for (const char* bad : {"", "-", "12345678", "1a", "../x", "1/2", " 1", "+1", "--1"}) {
        EXPECT_FALSE(zudevice::isTypeText(bad)) << bad;
    }
}

class RunTest : public DeviceRootTest {
protected:
    void TearDown() override {
        // The simulator works under the device root, so it is stopped before the base class runs
        // its own teardown.
        mSimulator.reset();
        DeviceRootTest::TearDown();
    }
    // The simulator with the vendor services' script of the build (not the daemon's).
    void start(const RunOptions& options = RunOptions()) {
        // The script must lie in the root before the simulator starts, because start() reads the
        // init scripts and a service no script defines is refused.
        installVendorScript();
        mSimulator = std::make_unique<DeviceSimulator>(options);
        std::vector<std::string> errors;
        ASSERT_TRUE(mSimulator->start(&errors)) << ::testing::PrintToString(errors);
    }
    // Apart from start(), so that tests which build the simulator themselves or call
    // deviceRunCommand can install the script too.
    static void installVendorScript() {
        std::string error;
        ASSERT_TRUE(installDeviceScript(zudevice::DeviceScript::kVendorServices, &error)) << error;
    }
    // Writing ctl.start or ctl.stop this way sends init a request. Ok means that the store took
    // the value, not that the request has been served, so the tests wait for an answer or a log
    // line afterwards.
    static void set(const std::string& key, const std::string& value) {
        ASSERT_EQ(hostprops::setProperty(key, value), hostprops::SetResult::Ok) << key;
    }
    // The placeholder keeps a property that was never set apart from one set to the empty string,
    // which some tests expect.
    static std::string get(const std::string& key) {
        return hostprops::getProperty(key).value_or("<unset>");
    }
    // The one session directory under R/data/vendor/diag_logs; empty while there is none.
    std::vector<std::string> sessions() const {
        std::vector<std::string> dirs;
        // With an error code, a folder that does not exist yet yields an empty range instead of an
        // exception, so waitUntil can poll before the logger has made it. The order of the entries
        // is unspecified.
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(path("/data/vendor/diag_logs"), ec)) {
            dirs.push_back(entry.path().string());
        }
        return dirs;
    }
    static uintmax_t sizeOf(const std::string& file) {
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(file, ec);
        // On failure file_size returns the largest uintmax_t value. Without this check a missing
        // file would look huge, and a wait for a size above zero would end at once.
        return ec ? 0 : size;
    }

    // Null until start() or the test itself creates it. Resetting it stops the simulated services,
    // which several tests do before they look at the final state.
    std::unique_ptr<DeviceSimulator> mSimulator;
};

TEST_F(RunTest, ModemLoggerRecordsItsSettingsAndGrowsUntilStopped) {
    set("persist.vendor.diag.max.num", "2");
    set("persist.vendor.diag.max.size", "50");
    set("vendor.zudiagnose.qxdm.mask", "MASK 1");
    RunOptions options;
    // A short interval makes the log grow quickly, so the two waits for growth below end soon.
    options.logInterval = milliseconds(1);
    start(options);
    set("ctl.start", "diag_mdlog_system_start");
    ASSERT_TRUE(waitUntil([&] { return sessions().size() == 1; }));
    const std::string session = sessions()[0];
    // The session folder can be seen before its settings file has been written, so the content is
    // awaited before it is read.
    ASSERT_TRUE(waitUntil([&] { return sizeOf(session + "/mdlog_settings.txt") > 0; }));
    EXPECT_EQ(readFile(session + "/mdlog_settings.txt"),
              "persist.vendor.diag.max.num=2\npersist.vendor.diag.max.size=50\n"
              "vendor.zudiagnose.qxdm.mask=MASK 1\n");
    const std::string log = session + "/diag_log.qmdl";
    ASSERT_TRUE(waitUntil([&] { return sizeOf(log) > 0; }));
    // One size above zero would also fit a logger that wrote a single packet and stopped; a
    // second, larger size shows that it keeps writing.
    const uintmax_t first = sizeOf(log);
    ASSERT_TRUE(waitUntil([&] { return sizeOf(log) > first; }));
    // The 19 characters are "packet 0 mask " (14) and "MASK " (5), so the comparison ends just
    // before the "1" of the mask "MASK 1".
    EXPECT_EQ(readFile(log).substr(0, 19), "packet 0 mask MASK ");
    // Init notes the state once the logger has started, which may be after its first lines.
    EXPECT_TRUE(waitUntil([&] {
        return hostprops::getProperty("init.svc.diag_mdlog_system_start") == "running";
    })) << hostprops::getProperty("init.svc.diag_mdlog_system_start").value_or("unset");

    // diag_mdlog -k ends the session, and both oneshot services are stopped, as init says.
    set("ctl.start", "diag_mdlog_system_stop");
    ASSERT_TRUE(waitUntil([&] { return mLog.contains("logging stopped"); }));
    for (const char* service :
         {"init.svc.diag_mdlog_system_start", "init.svc.diag_mdlog_system_stop"}) {
        EXPECT_TRUE(waitUntil([&] { return hostprops::getProperty(service) == "stopped"; }))
            << service << ": " << hostprops::getProperty(service).value_or("unset");
    }

    // A new start is a new session with the settings of that moment.
    set("vendor.zudiagnose.qxdm.mask", "");
    set("ctl.start", "diag_mdlog_system_start");
    // The count rises to two because the stopped session's folder stays beside the new one.
    ASSERT_TRUE(waitUntil([&] { return sessions().size() == 2; }));
}

TEST_F(RunTest, FirstCopyCopiesAndAnswersZero) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    start();
    set("persist.vendor.qxdm.copylog", "1");
    // One property carries both the request and its answer: the test writes "1", and the service
    // replaces it with "0" on success or "-1" on failure. The file is read without a further wait,
    // so the copy must be complete before the answer is written.
    ASSERT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "0", kAnswer));
    EXPECT_EQ(readFile(path("/sdcard/oem_log/diag_logs/s1/diag_log.qmdl")), "abc");
}

TEST_F(RunTest, FirstCopyWithoutLogsAnswersFailure) {
    start();
    set("persist.vendor.qxdm.copylog", "1");
    // There is no modem log in this root, so the service has nothing to copy and must still
    // answer, or the requester would wait until its own limit.
    ASSERT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "-1", kAnswer));
}

TEST_F(RunTest, SecondCopyFilesTheLogUnderItsType) {
    // The second copy reads from the place the first copy writes to, so this file stands for a
    // finished first copy.
    writeFile(path("/sdcard/oem_log/diag_logs/s1/diag_log.qmdl"), "xyz");
    start();
    set("vendor.copy.qxdm.log", "-12");
    set("vendor.copy.qxdmlog.status", "");
    set("ctl.start", "copy_qxdm_log");
    ASSERT_TRUE(base::WaitForProperty("vendor.copy.qxdmlog.status", "done", kAnswer));
    // The type text names the folder as it stands, sign included: "-12" becomes qxdm_logs/-12,
    // with the session folder below it.
    EXPECT_EQ(readFile(path("/sdcard/zudiagnose/qxdm_logs/-12/s1/diag_log.qmdl")), "xyz");
    // The oneshot copy has ended: init says so.
    EXPECT_TRUE(
        waitUntil([&] { return hostprops::getProperty("init.svc.copy_qxdm_log") == "stopped"; }));
}

TEST_F(RunTest, SecondCopyRefusesATypeThatIsNoNumber) {
    writeFile(path("/sdcard/oem_log/diag_logs/s1/diag_log.qmdl"), "xyz");
    start();
    // The status is cleared in each round, so the "failed" of one type cannot satisfy the wait for
    // the next.
    for (const char* type : {"../../escape", "", "12345678"}) {
        set("vendor.copy.qxdm.log", type);
        set("vendor.copy.qxdmlog.status", "");
        set("ctl.start", "copy_qxdm_log");
        ASSERT_TRUE(base::WaitForProperty("vendor.copy.qxdmlog.status", "failed", kAnswer)) << type;
    }
    EXPECT_FALSE(std::filesystem::exists(path("/sdcard/zudiagnose/qxdm_logs")));
    // This is where the first type would lead: /sdcard/zudiagnose/qxdm_logs/../../escape resolves
    // to /sdcard/escape.
    EXPECT_FALSE(std::filesystem::exists(path("/sdcard/escape")));
}

TEST_F(RunTest, SilentServicesNeverAnswer) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    RunOptions options;
    options.oemCopySilent = true;
    options.qxdmCopySilent = true;
    start(options);
    set("persist.vendor.qxdm.copylog", "1");
    set("vendor.copy.qxdmlog.status", "");
    set("ctl.start", "copy_qxdm_log");
    ASSERT_TRUE(waitUntil([&] { return mLog.contains("copy_qxdm_log: silent, never answers"); }));
    mSimulator.reset();  // nothing can answer any more
    EXPECT_EQ(get("persist.vendor.qxdm.copylog"), "1");
    EXPECT_EQ(get("vendor.copy.qxdmlog.status"), "");
    // A silent first copy does not just withhold its answer, it copies nothing either, although a
    // log was there to copy.
    EXPECT_FALSE(std::filesystem::exists(path("/sdcard/oem_log")));
}

TEST_F(RunTest, SlowCopiesAnswerLate) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    RunOptions options;
    options.oemCopyDelay = milliseconds(50);
    options.qxdmCopyDelay = milliseconds(50);
    start(options);
    set("persist.vendor.qxdm.copylog", "1");
    // The second copy reads the first one's output, so its request has to wait until the first has
    // answered.
    ASSERT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "0", kAnswer));
    set("vendor.copy.qxdm.log", "3");
    set("ctl.start", "copy_qxdm_log");
    ASSERT_TRUE(base::WaitForProperty("vendor.copy.qxdmlog.status", "done", kAnswer));
    EXPECT_EQ(readFile(path("/sdcard/zudiagnose/qxdm_logs/3/s1/diag_log.qmdl")), "abc");
}

TEST_F(RunTest, StopCutsASlowAnswerShort) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    RunOptions options;
    // With a delay of a whole day, the test can end in time only if stopping interrupts the wait
    // instead of sitting it out.
    options.oemCopyDelay = milliseconds(86400000);
    options.qxdmCopyDelay = milliseconds(86400000);
    start(options);
    set("persist.vendor.qxdm.copylog", "1");
    set("vendor.copy.qxdmlog.status", "");
    set("ctl.start", "copy_qxdm_log");
    // Both requests must have reached the services before the stop. Otherwise the properties would
    // be unanswered simply because nothing had begun, and no delay would have been cut short.
    ASSERT_TRUE(waitUntil([&] {
        return mLog.contains("copy requested") && mLog.contains("ctl.start copy_qxdm_log");
    }));
    mSimulator.reset();
    EXPECT_EQ(get("persist.vendor.qxdm.copylog"), "1");
    EXPECT_EQ(get("vendor.copy.qxdmlog.status"), "");
}

TEST_F(RunTest, InitNamesAnUnknownService) {
    start();
    set("ctl.start", "no_such_service");
    ASSERT_TRUE(
        waitUntil([&] { return mLog.contains("ctl.start: no service \"no_such_service\""); }));
}

// A script of the test's own beside the build's vendor script, and R/system/bin/sh for its
// programs.
class InitTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // symlink() does not create parent folders, so the directory comes before the link.
        makeDirs(path("/system/bin"));
        makeDirs(path("/data"));  // where the test programs leave their pids
        ASSERT_EQ(symlink("/bin/sh", path("/system/bin/sh").c_str()), 0);
    }
    // Call this before the simulator starts. Messages give line numbers within this text, so
    // adding or moving a script line changes what the tests must expect.
    void script(const std::string& text) { writeFile(path("/vendor/etc/init/test.rc"), text); }
    // Matches any part of a message, so a test can leave out the script's path and look for the
    // rest, such as ":2: mkdir".
    bool logHas(const std::string& part) const {
        for (const std::string& message : mLog.messages()) {
            if (message.find(part) != std::string::npos) return true;
        }
        return false;
    }
    static mode_t modeOf(const std::string& file) {
        struct stat st;
        // lstat describes a link itself and not its target. The mask drops the file type and keeps
        // the permission, setuid, setgid and sticky bits; a missing file gives 0.
        return lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(InitTest, ServesTheNamesItsScriptsDefineAndRefusesOthers) {
    // Another name for the second copy: served because a script names it.
    script("service other_copy /vendor/bin/copy_qxdm_log\n    disabled\n");
    writeFile(path("/sdcard/oem_log/diag_logs/s1/diag_log.qmdl"), "xyz");
    start();
    set("vendor.copy.qxdm.log", "4");
    set("ctl.start", "other_copy");
    ASSERT_TRUE(base::WaitForProperty("vendor.copy.qxdmlog.status", "done", kAnswer));
    set("ctl.start", "copy_qxdm_logs");
    ASSERT_TRUE(
        waitUntil([&] { return mLog.contains("ctl.start: no service \"copy_qxdm_logs\""); }));
}

TEST_F(InitTest, WithoutTheVendorScriptTheCaptureServicesAreRefused) {
    // Built by hand because start() would install the vendor script, whose absence is the point
    // here.
    mSimulator = std::make_unique<DeviceSimulator>(RunOptions());
    std::vector<std::string> errors;
    ASSERT_TRUE(mSimulator->start(&errors));
    set("ctl.start", "diag_mdlog_system_start");
    ASSERT_TRUE(waitUntil(
        [&] { return mLog.contains("ctl.start: no service \"diag_mdlog_system_start\""); }));
    EXPECT_TRUE(sessions().empty());
}

TEST_F(InitTest, AScriptFaultStopsTheStartNamingFileAndLine) {
    script("service a /a\n    colour red\n");
    installVendorScript();
    mSimulator = std::make_unique<DeviceSimulator>(RunOptions());
    std::vector<std::string> errors;
    EXPECT_FALSE(mSimulator->start(&errors));
    // The fault is on the script's second line, hence ":2:". The vector is compared whole, so the
    // vendor script beside it must add no error of its own.
    EXPECT_EQ(errors, std::vector<std::string>{path("/vendor/etc/init/test.rc") +
                                               ":2: unknown option \"colour\" of service 'a'"});
}

TEST_F(InitTest, BootTriggersRunInOrderWithTheirModes) {
    // post-fs-data's folder needs early-init's: only the boot order makes both.
    script(
        "on post-fs-data\n    mkdir /data/a/b 0751 system system\n"
        "    chmod 0640 /data/a/f\n"
        "on early-init\n    mkdir /data/a 0700\n    setprop vendor.test.booted 1\n");
    // No script line creates this file, so it must exist before the boot for chmod to find it. Its
    // folder exists by then as well, and mkdir still has to bring that folder to mode 0700.
    writeFile(path("/data/a/f"), "");
    start();
    // The results are read without waiting, so start() must not return before the boot triggers
    // have run.
    EXPECT_EQ(modeOf(path("/data/a")), 0700u);
    EXPECT_EQ(modeOf(path("/data/a/b")), 0751u);
    EXPECT_EQ(modeOf(path("/data/a/f")), 0640u);
    EXPECT_EQ(get("vendor.test.booted"), "1");
}

TEST_F(InitTest, MkdirNeverFollowsALink) {
    makeDirs(mRoot + "/outside");
    ASSERT_EQ(symlink((mRoot + "/outside").c_str(), path("/data/link").c_str()), 0);
    script("on init\n    mkdir /data/link/x 0700\n    chmod 0777 /data/link\n");
    start();
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/outside/x"));
    EXPECT_NE(modeOf(mRoot + "/outside"), 0777u);
    EXPECT_TRUE(logHas(":2: mkdir /data/link/x 0700: Not a directory"));
    EXPECT_TRUE(logHas(":3: chmod 0777 /data/link: Too many levels of symbolic links"));
}

TEST_F(InitTest, RunsAProgramServiceAndStopsIt) {
    // "$$" is the shell's own pid, and exec puts sleep in the same process, so the pid file names
    // the process that init started and must later stop.
    script(
        "service marker /system/bin/sh -c \"echo $$ > $ZUDIAGNOSE_ROOT/data/pid; exec sleep "
        "1000\"\n"
        "    class main\n    user system\n    capabilities SYS_NICE\n");
    start();
    // The shell creates the file before echo writes to it, so the test waits for content and not
    // for existence; std::stoi would throw on an empty string.
    ASSERT_TRUE(waitUntil([&] { return !readFile(path("/data/pid")).empty(); }));
    const pid_t pid = std::stoi(readFile(path("/data/pid")));
    // The service leads a process group of its own, apart from that of the test.
    EXPECT_EQ(getpgid(pid), pid);
    set("ctl.stop", "marker");
    ASSERT_TRUE(waitUntil([&] {
        return mLog.contains("service 'marker' (pid " + std::to_string(pid) +
                             ") killed by signal 15 (Terminated)");
    }));
    EXPECT_NE(kill(pid, 0), 0);  // reaped, no zombie left
    EXPECT_TRUE(mLog.contains(
        path("/vendor/etc/init/test.rc") +
        ":4: the host does not apply \"capabilities\" (services get no capabilities of their "
        "own); going on without it"));
}

TEST_F(InitTest, AProgramThatIgnoresSigtermIsKilledAfterTheLimit) {
    // An ignored signal stays ignored across exec, so sleep disregards SIGTERM just as the shell
    // did.
    script(
        "service stubborn /system/bin/sh -c \"trap '' TERM; echo $$ > $ZUDIAGNOSE_ROOT/data/pid;"
        " exec sleep 1000\"\n    class main\n");
    RunOptions options;
    options.stopLimit = milliseconds(50);
    start(options);
    ASSERT_TRUE(waitUntil([&] { return !readFile(path("/data/pid")).empty(); }));
    const pid_t pid = std::stoi(readFile(path("/data/pid")));
    // Destroying the simulator sends SIGTERM, waits the 50 ms and then kills. The checks below do
    // not wait, so the process must be reaped and logged by the time this returns.
    mSimulator.reset();
    EXPECT_TRUE(mLog.contains("service 'stubborn' (pid " + std::to_string(pid) +
                              ") did not end within 50 ms of SIGTERM; killed"));
    EXPECT_TRUE(mLog.contains("service 'stubborn' (pid " + std::to_string(pid) +
                              ") killed by signal 9 (Killed)"));
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(InitTest, SaysOnceWhatTheHostCannotApply) {
    script(
        "service a /vendor/bin/copy_qxdm_log\n    disabled\n    user system\n"
        "    seclabel u:r:a:s0\n"
        "service b /vendor/bin/copy_qxdm_log\n    disabled\n    user root\n");
    start();
    set("ctl.start", "a");
    set("ctl.start", "b");
    // Once the request for b is logged, both services have been asked for; the stop that follows
    // lets the notes be counted with nothing more being added.
    ASSERT_TRUE(waitUntil([&] { return mLog.contains("ctl.start b"); }));
    mSimulator.reset();
    size_t userNotes = 0;
    for (const std::string& message : mLog.messages()) {
        // The comparison adds 1 for each message that holds the note. Services a and b both have a
        // "user" line, yet the total must be 1, because the note is given once per option and not
        // once per service.
        userNotes += message.find("the host does not apply \"user\"") != std::string::npos;
    }
    EXPECT_TRUE(logHas("zudiagnose-device.rc:"));  // the first service started said it
    EXPECT_EQ(userNotes, 1u);
    EXPECT_TRUE(mLog.contains(path("/vendor/etc/init/test.rc") +
                              ":4: the host does not apply \"seclabel\" (the host has no SELinux "
                              "domains); going on without it"));
}

TEST_F(RunTest, CommandRefusesBadOptions) {
    // Bad options return 2 and a request for help returns 0. Both calls come back at once without
    // serving, so they can run on the test's own thread.
    EXPECT_EQ(deviceRunCommand({"--bogus"}), 2);
    EXPECT_EQ(deviceRunCommand({"--help"}), 0);
}

TEST_F(RunTest, CommandRunsUntilSigterm) {
    installVendorScript();
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    // Starts at a value that differs from the expected 0, so the final check cannot pass unless
    // the command has returned.
    int status = -1;
    // The command blocks until it gets the signal, so it needs a thread of its own.
    std::thread run([&] { status = deviceRunCommand({}); });
    ASSERT_TRUE(waitUntil(
        [&] { return mLog.contains("run: serving init and the vendor services under " + mRoot); }));
    // The command still serves the copy service.
    set("persist.vendor.qxdm.copylog", "1");
    EXPECT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "0", kAnswer));
    // Only the command's thread has the signal blocked; aim it there.
    ASSERT_EQ(pthread_kill(run.native_handle(), SIGTERM), 0);
    // The join also orders the thread's write to status before the read below.
    run.join();
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace testing
}  // namespace android
