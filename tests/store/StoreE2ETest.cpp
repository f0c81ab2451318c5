// End to end: reports sent with zudiagnose to the real zudiagnosed land in the diagnose file as
// the merge rules say and in the raw mirror byte for byte; a simulated update rolls them over
// at the next start; readDiagData writes its lines to the host log.

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "Boot.h"
#include "Programs.h"
#include "Provision.h"
#include "store/StoreTestSupport.h"
#include "support/HostileTree.h"

namespace android {
namespace storetest {
namespace {

using testing::countLogMessages;
using testing::Daemon;
using testing::runTool;

// The types the boot-time collection may report at every start; their records are not ours.
const std::set<int32_t> kBootTypes = {1, 3, 8, 9, 32, 37, 89};

std::string localNow() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[20];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

class StoreE2ETest : public testing::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        std::string error;
        ASSERT_TRUE(provisionDevice(&error)) << error;
    }
    void bootWithVersion(const std::string& version) {
        std::string error;
        ASSERT_TRUE(bootDevice({"ro.build.version.ota=" + version}, &error)) << error;
    }
    // Starts the daemon and waits until its start-up work is done and the worker runs.
    void start() {
        size_t started = countLogMessages(mRoot, "threadLoop: thread starting...");
        mDaemon = Daemon::start(mRoot);
        ASSERT_NE(mDaemon, nullptr);
        ASSERT_TRUE(testing::waitUntil(
            [&] { return countLogMessages(mRoot, "threadLoop: thread starting...") > started; }));
    }
    void stop() {
        int status = 0;
        ASSERT_TRUE(mDaemon->stop(SIGTERM, std::chrono::seconds(5), &status));
        mDaemon.reset();
    }
    void send(const std::vector<std::string>& args) {
        testing::ToolResult result = runTool(mRoot, args);
        ASSERT_EQ(result.exitCode, 0) << args[0] << ": " << result.out << result.err;
        ASSERT_EQ(result.out, "0\n");
    }
    bool waitForItem(int32_t type, size_t count) {
        return testing::waitUntil([&] {
            return countLogMessages(
                       mRoot, "threadLoop: get issue item..." + std::to_string(type)) >= count;
        });
    }
    DiagImage fileImage() const { return imageOf(readBytes(path(kFileDevPath))); }

    // Every record but ours and the boot-time ones is untouched, and the mirror is the file.
    void expectOnlyOurRecords(const DiagImage& image, const std::set<int32_t>& ours) {
        for (int32_t type = 1; type <= 150; ++type) {
            if (ours.count(type) || kBootTypes.count(type)) continue;
            EXPECT_TRUE(sameRecord(makeRecord({}), image.records[type - 1])) << type;
        }
        Bytes file = readBytes(path(kFileDevPath));
        Bytes raw = readBytes(path(kRawDevPath));
        ASSERT_EQ(file.size(), kImageSize);
        ASSERT_GE(raw.size(), kImageSize);
        raw.resize(kImageSize);
        EXPECT_TRUE(sameImage(file, raw));
    }

    std::unique_ptr<Daemon> mDaemon;
};

TEST_F(StoreE2ETest, ReportsAreMergedMirroredRolledOverAndReported) {
    bootWithVersion("A.1");
    start();
    std::string before = localNow();
    send({"addIssueCount", "5", "2"});
    send({"setIssueNumber", "5", "10"});
    send({"writeDiagData", "5", "hello"});
    send({"setDiagData", "7", "desc", "3"});
    send({"addIssueCount", "0", "1"});    // no record: nothing written
    send({"writeDiagData", "151", "x"});  // no record either
    ASSERT_TRUE(waitForItem(151, 1));
    std::string after = localNow();
    stop();

    DiagImage image = fileImage();
    EXPECT_EQ(fieldBytesOf(image.header.CurrentVersion), "A.1");
    EXPECT_EQ(fieldBytesOf(image.header.LastVersion), "");
    // The times come from the wall clock at each report: in order, within the sending.
    const IssueStorageItem& five = image.records[4];
    std::string t1 = fieldBytesOf(five.mTimeArray[2]), t2 = fieldBytesOf(five.mTimeArray[1]),
                t3 = fieldBytesOf(five.mTimeArray[0]),
                t4 = fieldBytesOf(image.records[6].mTimeArray[0]);
    for (const std::string& t : {t1, t2, t3, t4}) {
        EXPECT_EQ(t.size(), 19u);
        EXPECT_LE(before, t);
        EXPECT_LE(t, after);
    }
    EXPECT_LE(t1, t2);
    EXPECT_LE(t2, t3);
    EXPECT_TRUE(
        sameRecord(makeRecord({5, t1, {{t3, "hello"}, {t2, ""}, {t1, ""}}, 11, 11, 0, 0}), five));
    EXPECT_TRUE(sameRecord(makeRecord({7, t4, {{t4, "desc"}}, 3, 3, 0, 0}), image.records[6]));
    expectOnlyOurRecords(image, {5, 7});

    // The tool reads the same values back, and finds file and mirror in agreement.
    testing::ToolResult dumped = runTool(mRoot, {"dump", "--json", "--type", "5"});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    nlohmann::json record = nlohmann::json::parse(dumped.out)["records"][0];
    EXPECT_EQ(record["mIssueCount"], 11);
    EXPECT_EQ(record["mFirsttime"], t1);
    EXPECT_EQ(record["mIssueDesc"][0], "hello");
    EXPECT_EQ(record["mTimeArray"][2], t1);
    testing::ToolResult verified = runTool(mRoot, {"verify"});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

    // A simulated update, then a restart: every record rolls over.
    bootWithVersion("B.2");
    start();
    ASSERT_EQ(countLogMessages(mRoot, "checkUpdate: current version: B.2, last version: A.1"), 1u);
    send({"readDiagData", "5"});
    std::string recordLine =
        "readDiagData: mType = 5, mFirsttime = , mIssueCount = 11, mCurrentVerCount = 0, "
        "mLastVerCount = 11, mPadding = 0";
    ASSERT_TRUE(testing::waitUntil([&] { return countLogMessages(mRoot, recordLine) == 1; }));
    EXPECT_EQ(countLogMessages(mRoot, "readDiagData: CurrentVersion = B.2, LastVersion = A.1"), 1u);
    EXPECT_TRUE(testing::waitUntil([&] {
        return countLogMessages(mRoot,
                                "readDiagData: mTimeArray = " + t3 + ", mIssueDesc = hello") == 1;
    }));
    stop();

    DiagImage rolled = fileImage();
    EXPECT_EQ(fieldBytesOf(rolled.header.CurrentVersion), "B.2");
    EXPECT_EQ(fieldBytesOf(rolled.header.LastVersion), "A.1");
    EXPECT_TRUE(sameRecord(makeRecord({5, "", {{t3, "hello"}, {t2, ""}, {t1, ""}}, 11, 0, 11, 11}),
                           rolled.records[4]));
    EXPECT_TRUE(sameRecord(makeRecord({7, "", {{t4, "desc"}}, 3, 0, 3, 3}), rolled.records[6]));
    expectOnlyOurRecords(rolled, {5, 7});
    testing::ToolResult verified2 = runTool(mRoot, {"verify"});
    EXPECT_EQ(verified2.exitCode, 0) << verified2.out << verified2.err;
}

// FIFOs where the diagnose file and a counter node belong would block a start that opened
// them as files; the daemon starts, serves, and stores reports in a fresh regular file.
TEST_F(StoreE2ETest, FifosAtTheFileAndACounterNodeDoNotStopTheStart) {
    bootWithVersion("A.1");
    testing::plantFifo(path(kFileDevPath));
    testing::plantFifo(path("/sys/module/param_read_write/parameters/restart_08_count"));
    start();
    send({"writeDiagData", "5", "served"});
    ASSERT_TRUE(testing::waitUntil(
        [&] { return fieldBytesOf(fileImage().records[4].mIssueDesc[0]) == "served"; }));
    stop();
    struct stat status;
    ASSERT_EQ(lstat(path(kFileDevPath).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, static_cast<off_t>(kImageSize));
    const IssueStorageItem& five = fileImage().records[4];
    EXPECT_EQ(fieldBytesOf(five.mIssueDesc[0]), "served");
    EXPECT_EQ(five.mIssueCount, 1);
}

}  // namespace
}  // namespace storetest
}  // namespace android
