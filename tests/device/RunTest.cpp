// `zudiagnose-device run`: its options, init's control requests, the stand-in modem logger and
// the two copy services answering through the host property store.

#include <android-base/properties.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <zuhost/PropertyStore.h>

#include <filesystem>
#include <thread>

#include "Run.h"
#include "run/CopyServices.h"
#include "run/DeviceSimulator.h"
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

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string error;  // expected message when not ok
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) *os << "\"" << arg << "\" ";
}

class RunOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(RunOptionsTest, ParsesOrNamesTheFault) {
    const OptionCase& c = GetParam();
    std::string error;
    std::optional<RunOptions> options = zudevice::parseRunOptions(c.args, &error);
    EXPECT_EQ(options.has_value(), c.ok);
    EXPECT_EQ(error, c.error);
}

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
    EXPECT_EQ(options->qxdmCopyDelay, milliseconds(0));
    EXPECT_TRUE(options->qxdmCopySilent);
    EXPECT_EQ(options->logInterval, milliseconds(7));
}

TEST(TypeText, OnlyDecimalTypesOfSevenCharacters) {
    for (const char* good : {"0", "12", "-5", "1234567", "-214748"}) {
        EXPECT_TRUE(zudevice::isTypeText(good)) << good;
    }
    for (const char* bad : {"", "-", "12345678", "1a", "../x", "1/2", " 1", "+1", "--1"}) {
        EXPECT_FALSE(zudevice::isTypeText(bad)) << bad;
    }
}

class RunTest : public DeviceRootTest {
protected:
    void TearDown() override {
        mSimulator.reset();
        DeviceRootTest::TearDown();
    }
    void start(const RunOptions& options = RunOptions()) {
        mSimulator = std::make_unique<DeviceSimulator>(options);
        mSimulator->start();
    }
    static void set(const std::string& key, const std::string& value) {
        ASSERT_EQ(hostprops::setProperty(key, value), hostprops::SetResult::Ok) << key;
    }
    static std::string get(const std::string& key) {
        return hostprops::getProperty(key).value_or("<unset>");
    }
    // The one session directory under R/data/vendor/diag_logs; empty while there is none.
    std::vector<std::string> sessions() const {
        std::vector<std::string> dirs;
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
        return ec ? 0 : size;
    }

    std::unique_ptr<DeviceSimulator> mSimulator;
};

TEST_F(RunTest, ModemLoggerRecordsItsSettingsAndGrowsUntilStopped) {
    set("persist.vendor.diag.max.num", "2");
    set("persist.vendor.diag.max.size", "50");
    set("vendor.zudiagnose.qxdm.mask", "MASK 1");
    RunOptions options;
    options.logInterval = milliseconds(1);
    start(options);
    set("ctl.start", "diag_mdlog_system_start");
    ASSERT_TRUE(waitUntil([&] { return sessions().size() == 1; }));
    const std::string session = sessions()[0];
    ASSERT_TRUE(waitUntil([&] { return sizeOf(session + "/mdlog_settings.txt") > 0; }));
    EXPECT_EQ(readFile(session + "/mdlog_settings.txt"),
              "persist.vendor.diag.max.num=2\npersist.vendor.diag.max.size=50\n"
              "vendor.zudiagnose.qxdm.mask=MASK 1\n");
    const std::string log = session + "/diag_log.qmdl";
    ASSERT_TRUE(waitUntil([&] { return sizeOf(log) > 0; }));
    const uintmax_t first = sizeOf(log);
    ASSERT_TRUE(waitUntil([&] { return sizeOf(log) > first; }));
    EXPECT_EQ(readFile(log).substr(0, 19), "packet 0 mask MASK ");

    set("ctl.start", "diag_mdlog_system_stop");
    ASSERT_TRUE(waitUntil([&] { return mLog.contains("logging stopped"); }));

    // A new start is a new session with the settings of that moment.
    set("vendor.zudiagnose.qxdm.mask", "");
    set("ctl.start", "diag_mdlog_system_start");
    ASSERT_TRUE(waitUntil([&] { return sessions().size() == 2; }));
}

TEST_F(RunTest, FirstCopyCopiesAndAnswersZero) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    start();
    set("persist.vendor.qxdm.copylog", "1");
    ASSERT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "0", kAnswer));
    EXPECT_EQ(readFile(path("/sdcard/oem_log/diag_logs/s1/diag_log.qmdl")), "abc");
}

TEST_F(RunTest, FirstCopyWithoutLogsAnswersFailure) {
    start();
    set("persist.vendor.qxdm.copylog", "1");
    ASSERT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "-1", kAnswer));
}

TEST_F(RunTest, SecondCopyFilesTheLogUnderItsType) {
    writeFile(path("/sdcard/oem_log/diag_logs/s1/diag_log.qmdl"), "xyz");
    start();
    set("vendor.copy.qxdm.log", "-12");
    set("vendor.copy.qxdmlog.status", "");
    set("ctl.start", "copy_qxdm_log");
    ASSERT_TRUE(base::WaitForProperty("vendor.copy.qxdmlog.status", "done", kAnswer));
    EXPECT_EQ(readFile(path("/sdcard/zudiagnose/qxdm_logs/-12/s1/diag_log.qmdl")), "xyz");
}

TEST_F(RunTest, SecondCopyRefusesATypeThatIsNoNumber) {
    writeFile(path("/sdcard/oem_log/diag_logs/s1/diag_log.qmdl"), "xyz");
    start();
    for (const char* type : {"../../escape", "", "12345678"}) {
        set("vendor.copy.qxdm.log", type);
        set("vendor.copy.qxdmlog.status", "");
        set("ctl.start", "copy_qxdm_log");
        ASSERT_TRUE(base::WaitForProperty("vendor.copy.qxdmlog.status", "failed", kAnswer)) << type;
    }
    EXPECT_FALSE(std::filesystem::exists(path("/sdcard/zudiagnose/qxdm_logs")));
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
    EXPECT_FALSE(std::filesystem::exists(path("/sdcard/oem_log")));
}

TEST_F(RunTest, SlowCopiesAnswerLate) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    RunOptions options;
    options.oemCopyDelay = milliseconds(50);
    options.qxdmCopyDelay = milliseconds(50);
    start(options);
    set("persist.vendor.qxdm.copylog", "1");
    ASSERT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "0", kAnswer));
    set("vendor.copy.qxdm.log", "3");
    set("ctl.start", "copy_qxdm_log");
    ASSERT_TRUE(base::WaitForProperty("vendor.copy.qxdmlog.status", "done", kAnswer));
    EXPECT_EQ(readFile(path("/sdcard/zudiagnose/qxdm_logs/3/s1/diag_log.qmdl")), "abc");
}

TEST_F(RunTest, StopCutsASlowAnswerShort) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    RunOptions options;
    options.oemCopyDelay = milliseconds(86400000);
    options.qxdmCopyDelay = milliseconds(86400000);
    start(options);
    set("persist.vendor.qxdm.copylog", "1");
    set("vendor.copy.qxdmlog.status", "");
    set("ctl.start", "copy_qxdm_log");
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

TEST_F(RunTest, CommandRefusesBadOptions) {
    EXPECT_EQ(deviceRunCommand({"--bogus"}), 2);
    EXPECT_EQ(deviceRunCommand({"--help"}), 0);
}

TEST_F(RunTest, CommandRunsUntilSigterm) {
    writeFile(path("/data/vendor/diag_logs/s1/diag_log.qmdl"), "abc");
    int status = -1;
    std::thread run([&] { status = deviceRunCommand({}); });
    ASSERT_TRUE(waitUntil(
        [&] { return mLog.contains("run: serving init and the vendor services under " + mRoot); }));
    // The command still serves the copy service.
    set("persist.vendor.qxdm.copylog", "1");
    EXPECT_TRUE(base::WaitForProperty("persist.vendor.qxdm.copylog", "0", kAnswer));
    // Only the command's thread has the signal blocked; aim it there.
    ASSERT_EQ(pthread_kill(run.native_handle(), SIGTERM), 0);
    run.join();
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace testing
}  // namespace android
