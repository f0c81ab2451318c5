// One modem log capture end to end in one process: the service, the real host property store
// and its waits, and the simulator's init, modem logger and copy services. Only the capture
// timer's clock is moved by hand.

#include <filesystem>

#include "Provision.h"
#include "QxdmTestSupport.h"
#include "run/DeviceSimulator.h"

namespace android {
namespace testing {
namespace {

class QxdmOnDeviceTest : public QxdmCaptureTest {
protected:
    void SetUp() override {
        QxdmCaptureTest::SetUp();
        mOs.waitForProperty = realOsSeam().waitForProperty;
    }
    void TearDown() override {
        mSimulator.reset();
        QxdmCaptureTest::TearDown();
    }

    std::unique_ptr<zudevice::DeviceSimulator> mSimulator;
};

TEST_F(QxdmOnDeviceTest, OneRequestEndsWithTheLogInBothCopyPlaces) {
    zudevice::RunOptions options;
    // An interval of 1 ms makes the modem logger fill its file almost at once.
    options.logInterval = std::chrono::milliseconds(1);
    std::string error;
    ASSERT_TRUE(installDeviceScript(zudevice::DeviceScript::kVendorServices, &error)) << error;
    mSimulator = std::make_unique<zudevice::DeviceSimulator>(options);
    std::vector<std::string> errors;
    ASSERT_TRUE(mSimulator->start(&errors)) << errors[0];
    sp<ZuDiagnoseService> service = startService();

    ASSERT_EQ(service->saveQxdmLog(12, "MASK"), 0);
    const std::string logs = path("/data/vendor/diag_logs");
    ASSERT_TRUE(waitUntil([&] { return filesBelow(logs).size() == 2; }));
    const std::vector<std::string> files = filesBelow(logs);
    // The session's name is not known beforehand, so it is taken from the first file's path, which
    // is relative to the log folder.
    const std::string session = std::filesystem::path(files[0]).parent_path().string();
    EXPECT_EQ(files, (std::vector<std::string>{session + "/diag_log.qmdl",
                                               session + "/mdlog_settings.txt"}));
    // The log must hold something before the timer moves, or the check for a non-empty copy below
    // could fail.
    ASSERT_TRUE(
        waitUntil([&] { return !readFile(logs + "/" + session + "/diag_log.qmdl").empty(); }));

    advanceTimer(std::chrono::seconds(30));
    ASSERT_TRUE(waitForSequences(1));

    // The relative paths are compared, so both copies must keep the session folder.
    EXPECT_EQ(filesBelow(path("/sdcard/oem_log/diag_logs")), files);
    EXPECT_EQ(filesBelow(path("/sdcard/zudiagnose/qxdm_logs/12")), files);
    EXPECT_EQ(readFile(path("/sdcard/zudiagnose/qxdm_logs/12/" + session + "/mdlog_settings.txt")),
              "persist.vendor.diag.max.num=2\npersist.vendor.diag.max.size=50\n"
              "vendor.zudiagnose.qxdm.mask=MASK\n");
    EXPECT_FALSE(
        readFile(path("/sdcard/zudiagnose/qxdm_logs/12/" + session + "/diag_log.qmdl")).empty());
    EXPECT_EQ(stored("persist.sys.qxdm"), "no");
    EXPECT_EQ(stored("persist.vendor.qxdm.copylog"), "0");
    EXPECT_EQ(stored("vendor.copy.qxdmlog.status"), "done");

    // The service's own lines and writes, in order; both copies answered in time.
    std::vector<CapturedLine> ours;
    for (const CapturedLine& line : timeline()) {
        if (line.tag == kTag || line.tag == kPropTag) ours.push_back(line);
    }
    // The real wait replaced the base class's, so the expected lines with kWaitTag are left out.
    std::vector<CapturedLine> expected;
    for (const CapturedLine& line : concat(startLines(12, "MASK"), finishLines("12"))) {
        if (line.tag != kWaitTag) expected.push_back(line);
    }
    EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace testing
}  // namespace android
