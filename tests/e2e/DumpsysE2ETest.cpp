// zudiagnose dumpsys through the real zudiagnosed: each item of the state, the first record in
// which file and mirror differ, and a dump nobody reads holding up no report.

#include <IssueStorageItem.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utils/String8.h>
#include <zudiagnose/IZuDiagnoseServer.h>
#include <zuhost/PropertyStore.h>

#include <regex>
#include <thread>

#include "Programs.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

using testing::countLogMessages;
using testing::Daemon;
using testing::runTool;
using testing::ToolResult;

class DumpsysE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        testing::DeviceRootTest::SetUp();
        setFeature(true);
        testing::makeDirs(path("/mnt/vendor/persist/ZuDiagnose"));
        testing::writeFile(mirrorPath(), std::string(1 << 20, '\0'));
    }
    void TearDown() override {
        ProcessState::self()->setCallTimeout(0);
        mDaemon.reset();
        testing::DeviceRootTest::TearDown();
    }
    void startDaemon() {
        mDaemon = Daemon::start(mRoot);
        ASSERT_NE(mDaemon, nullptr);
    }
    std::string filePath() const { return path(kDiagFilePath); }
    std::string mirrorPath() const { return path(kRawDevicePath); }
    // Waits until the worker has stored |type|'s report (its item destroyed).
    bool stored(int type) {
        std::string line =
            "~IssueItem: Destructor of IssueItem object, type id = " + std::to_string(type);
        return testing::waitUntil([&] { return countLogMessages(mRoot, line) > 0; },
                                  std::chrono::seconds(60));
    }
    std::string dumpsys() {
        ToolResult result = runTool(mRoot, {"dumpsys"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }
    std::unique_ptr<Daemon> mDaemon;
};

TEST_F(DumpsysE2ETest, ShowsEachItemOfTheState) {
    ASSERT_EQ(hostprops::setProperty("persist.sys.qxdm", "yes"), hostprops::SetResult::Ok);
    startDaemon();
    ASSERT_EQ(runTool(mRoot, {"writeDiagData", "3", "modem"}).exitCode, 0);
    ASSERT_TRUE(stored(3));
    // Refused as running, but its time is kept; the capture child of saveDiagLog finds no
    // logcat in this root and ends at once.
    ASSERT_EQ(runTool(mRoot, {"saveQxdmLog", "7", "mask"}).out, "0\n");
    ASSERT_EQ(runTool(mRoot, {"saveDiagLog", "12"}).out, "0\n");

    std::string out = dumpsys();
    const std::string time =
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\([0-9.]+ s ago\\)";
    const std::string lines[] = {
        "ZuDiagnoseService:",
        "  daemon: pid " + std::to_string(mDaemon->pid()) + ", 4 binder threads, up [0-9.]+ s",
        "  feature 71: on",
        "  queue: 0 reports waiting for the worker, at most [0-9]+ since start",
        "  diagnose file: " + filePath(),
        "  raw mirror: " + mirrorPath(),
        "  file and mirror: file 232928 bytes, mirror 1048576 bytes; they agree",
        "  log root: " + path("/data/zudiagnose"),
        "  last saveDiagLog per type \\(mDiagLogTimes\\):",
        "    type 12: " + time,
        "  last saveQxdmLog per type \\(mQxdmLogTimes\\):",
        "    type 7: " + time,
        "  modem capture: running \\(persist.sys.qxdm \"yes\", gQxdmLogType \"\"\\)",
    };
    std::string pattern;
    for (const std::string& line : lines) pattern += line + "\n";
    EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << out;

    ASSERT_EQ(hostprops::setProperty("persist.sys.qxdm", "no"), hostprops::SetResult::Ok);
    setFeature(false);
    out = dumpsys();
    EXPECT_NE(out.find("  feature 71: off\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  modem capture: not running (persist.sys.qxdm \"no\""), std::string::npos)
        << out;
    // The service's own usage, and words it does not know named before the state.
    EXPECT_EQ(runTool(mRoot, {"dumpsys", "-h"}).out.rfind("usage: dumpsys zudiagnose", 0), 0u);
    ToolResult odd = runTool(mRoot, {"dumpsys", "--proto"});
    EXPECT_EQ(odd.out.rfind("unknown argument '--proto' (ignored)\nZuDiagnoseService:\n", 0), 0u)
        << odd.out;
}

TEST_F(DumpsysE2ETest, NamesTheFirstStretchInWhichTheMirrorDiffers) {
    startDaemon();
    ASSERT_EQ(runTool(mRoot, {"writeDiagData", "3", "modem"}).exitCode, 0);
    ASSERT_TRUE(stored(3));
    std::string image = testing::readFile(filePath());
    ASSERT_EQ(image.size(), kImageSize);
    struct Case {
        const char* name;
        std::string mirror;
        std::string line;
    };
    auto changed = [&](std::initializer_list<size_t> offsets) {
        std::string mirror = image + std::string(1000, '\0');
        for (size_t offset : offsets) mirror[offset] ^= 1;
        return mirror;
    };
    const std::string lengths = "  file and mirror: file 232928 bytes, mirror ";
    const Case cases[] = {
        {"in step", changed({}), lengths + "233928 bytes; they agree\n"},
        {"header", changed({5, 9000}),
         lengths + "233928 bytes; they differ, first in the header\n"},
        {"two records", changed({recordOffset(40) + 7, recordOffset(41)}),
         lengths + "233928 bytes; they differ, first in record 40 at offset 60656\n"},
        {"named record", changed({recordOffset(3) + 1551}),
         lengths + "233928 bytes; they differ, first in record 3 (ISSUE_CRASH_MODEM) at offset "
                   "3232\n"},
        {"short", image.substr(0, 1000),
         lengths + "1000 bytes; the mirror ends in record 1 (ISSUE_TOTAL_RESTART) at offset 128\n"},
    };
    for (const Case& c : cases) {
        testing::writeFile(mirrorPath(), c.mirror);
        std::string out = dumpsys();
        EXPECT_NE(out.find(c.line), std::string::npos) << c.name << ":\n" << out;
    }
}

// The dump copies under mLock and writes without it: while it waits for a reader who reads
// nothing, a report is taken at once.
TEST_F(DumpsysE2ETest, ADumpNobodyReadsHoldsUpNoReport) {
    startDaemon();
    ProcessState::self()->setCallTimeout(5000);
    sp<IBinder> binder = defaultServiceManager()->checkService(String16("zudiagnose"));
    ASSERT_NE(binder, nullptr);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    // A long word makes the dump longer than the pipe holds, so it must wait with part of it
    // written: that part tells the test the dump has taken its copy.
    Vector<String16> args;
    args.add(String16(std::string(6000, 'x').c_str()));
    status_t dumped = UNKNOWN_ERROR;
    std::thread dumper([&] { dumped = binder->dump(ends[1], args); });
    EXPECT_TRUE(testing::waitUntil([&] {
        int queued = 0;
        return ioctl(ends[0], FIONREAD, &queued) == 0 && queued == 4096;
    }));
    // A proxy of its own: a connection the waiting dump does not hold.
    sp<IZuDiagnoseServer> service = IZuDiagnoseServer::asInterface(
        defaultServiceManager()->checkService(String16("zudiagnose")));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->writeDiagData(5, "while a dump waits"), 0);

    std::string text;
    char chunk[4096];
    for (ssize_t n; text.find("  modem capture: ") == std::string::npos &&
                    (n = read(ends[0], chunk, sizeof(chunk))) > 0;) {
        text.append(chunk, static_cast<size_t>(n));
    }
    dumper.join();
    EXPECT_EQ(dumped, NO_ERROR);
    close(ends[1]);
    // The daemon closed its copy: the pipe ends once ours is closed.
    for (ssize_t n; (n = read(ends[0], chunk, sizeof(chunk))) > 0;) {
        text.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
    EXPECT_EQ(text.rfind("unknown argument '" + std::string(6000, 'x') + "' (ignored)\n", 0), 0u);
    EXPECT_NE(text.find("  modem capture: "), std::string::npos);
}

}  // namespace
}  // namespace android
