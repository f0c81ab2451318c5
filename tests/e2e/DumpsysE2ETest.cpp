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

#include <atomic>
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
        "  records that hold counts: 1 of 150 \\(total, current and last version counts, first "
        "time, latest description\\)",
        "    type 3 \\(ISSUE_CRASH_MODEM\\): total 1, current version 1, last version 0, first "
        "\"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\", latest \"modem\"",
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
    std::string usage = runTool(mRoot, {"dumpsys", "-h"}).out;
    EXPECT_EQ(usage.rfind("usage: dumpsys zudiagnose", 0), 0u) << usage;
    for (const char* argument : {"-h, --help", "--records", "--image"}) {
        EXPECT_NE(usage.find("\n  " + std::string(argument) + " "), std::string::npos)
            << argument << " missing from:\n"
            << usage;
    }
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

// A pull without root: dumpsys --image writes the diagnose file's bytes as they are, which dump
// and export take; --records prints the records as dump prints the file.
TEST_F(DumpsysE2ETest, ImageIsTheDiagnoseFileByteForByteAndRecordsAreDumpsTable) {
    startDaemon();
    ASSERT_EQ(runTool(mRoot, {"writeDiagData", "3", "modem"}).exitCode, 0);
    ASSERT_EQ(runTool(mRoot, {"addIssueCount", "12", "5"}).exitCode, 0);
    ASSERT_TRUE(stored(3));
    ASSERT_TRUE(stored(12));

    ToolResult image = runTool(mRoot, {"dumpsys", "--image"});
    ASSERT_EQ(image.exitCode, 0) << image.err;
    EXPECT_EQ(image.out.size(), 232928u);
    EXPECT_TRUE(image.out == testing::readFile(filePath())) << "the pulled image differs";
    const std::string pull = mRoot + "/pull.img";
    testing::writeFile(pull, image.out);
    ToolResult exported = runTool(mRoot, {"export", mRoot + "/fleet.db", pull});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    ToolResult dumped = runTool(mRoot, {"dump", pull});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;

    ToolResult records = runTool(mRoot, {"dumpsys", "--records"});
    ASSERT_EQ(records.exitCode, 0) << records.err;
    ToolResult direct = runTool(mRoot, {"dump", filePath()});
    EXPECT_EQ(records.out, direct.out);
    // The same table whichever copy is read.
    EXPECT_EQ(dumped.out.substr(dumped.out.find('\n')), direct.out.substr(direct.out.find('\n')));
    EXPECT_NE(records.out.find("ISSUE_CRASH_MODEM"), std::string::npos) << records.out;

    ToolResult mixed = runTool(mRoot, {"dumpsys", "--image", "--records"});
    EXPECT_EQ(mixed.exitCode, 2);
    EXPECT_EQ(mixed.out, "dumpsys zudiagnose: --image takes no other argument\n");
}

// A pipe whose reader reads nothing, already full.
struct FullPipe {
    FullPipe() {
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        EXPECT_EQ(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
        std::string block(4096, 'f');
        while (write(ends[1], block.data(), block.size()) > 0) {
        }
    }
    ~FullPipe() {
        close(ends[0]);
        close(ends[1]);
    }
    // Reads what the pipe holds, so a dump waiting on it can go on.
    void drain() {
        char chunk[4096];
        while (read(ends[0], chunk, sizeof(chunk)) > 0) {
        }
    }
    int ends[2] = {-1, -1};
};

// Four dumps whose callers read nothing: one runs and waits for its reader, the other three
// are refused at once, and a report beside them is answered within a second.
TEST_F(DumpsysE2ETest, FourStuckDumpsLeaveACallerAnswered) {
    startDaemon();
    ProcessState::self()->setCallTimeout(15000);
    constexpr int kDumps = 4;
    FullPipe pipes[kDumps];
    std::atomic<int> ended{0}, refused{0};
    std::vector<std::thread> dumpers;
    for (int i = 0; i < kDumps; ++i) {
        // A connection of its own for each dump, as four dumpsys processes would have.
        sp<IBinder> binder = defaultServiceManager()->checkService(String16("zudiagnose"));
        ASSERT_NE(binder, nullptr);
        dumpers.emplace_back([&, binder, i] {
            status_t status = binder->dump(pipes[i].ends[1], Vector<String16>());
            if (status == -EBUSY) ++refused;
            ++ended;
        });
    }
    EXPECT_TRUE(testing::waitUntil([&] { return ended.load() == kDumps - 1; }))
        << "waited for three of the four dumps to be refused; " << ended.load() << " ended";
    EXPECT_EQ(refused.load(), kDumps - 1);

    sp<IZuDiagnoseServer> service = IZuDiagnoseServer::asInterface(
        defaultServiceManager()->checkService(String16("zudiagnose")));
    ASSERT_NE(service, nullptr);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(service->writeDiagData(5, "beside four stuck dumps"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(ended.load(), kDumps - 1) << "the running dump ended while its pipe was full";

    // The running dump ends once its reader reads.
    EXPECT_TRUE(testing::waitUntil([&] {
        for (FullPipe& pipe : pipes) pipe.drain();
        return ended.load() == kDumps;
    })) << "waited for the running dump to end once its pipe was read";
    for (std::thread& dumper : dumpers) dumper.join();
    EXPECT_EQ(runTool(mRoot, {"dumpsys"}).exitCode, 0) << "a dump after the others ended";
}

}  // namespace
}  // namespace android
