// The store and the boot-time collection over hostile trees: links that lead out of the device
// root, FIFOs and directories where the diagnose file or a sysfs counter belongs. For each,
// nothing outside the root changes, start-up finishes (it runs in a child with a time limit, so
// a hang fails the case instead of the suite), and reports then land in a fresh regular file.

#include <IssueItem.h>
#include <ZuDiagnoseService.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/SystemUser.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/RecordReportChild.h"
#include "store/StoreTestSupport.h"
#include "support/HostileTree.h"
#include "support/ServiceWithoutStartUp.h"

namespace android {
namespace storetest {
namespace {

constexpr const char* kModemNode = "/sys/module/param_read_write/parameters/restart_08_count";
constexpr const char* kKirnNode = "/sys/class/power_supply/battery/ng_count";
constexpr const char* kBatteryNode = "/sys/class/power_supply/bms/battery_health";
constexpr const char* kSubsystemNode =
    "/sys/module/param_read_write/parameters/restart_other_count";
const char* const kNodes[] = {kModemNode, kKirnNode, kBatteryNode, kSubsystemNode};
const char* const kNodeInfo[] = {
    "readIssue: ISSUE_CRASH_MODEM modem_crash_error = 2\n",
    "readIssue: ISSUE_KIRN_FAIL kirn_fail_count = 2\n",
    "readIssue: ISSUE_BMS_BATTERY_HEALTH bms_battery_health = 2\n",
    "readIssue: ISSUE_SUBSYSTEM_ERROR subsystem_error_count = 2\n",
};
const char* const kNodeOpenError[] = {
    "readIssue: open modem crash file failed! ",
    "readIssue: open kirn fail file failed! ",
    "readIssue: open bms battery health file failed! ",
    "readIssue: open subsystem error file failed! ",
};
const int32_t kNodeTypes[] = {3, 37, 89, 9};

// The start-up work of the service (the store's check, then the boot-time collection), run by
// the test itself, with the reports stored at once instead of queued for a worker.
class StartUpService : public testing::ServiceWithoutStartUp {
public:
    int32_t addIssueCount(int32_t type, int32_t count) override {
        return store(type, "", count, true);
    }
    int32_t setDiagData(int32_t type, const char* desc, int32_t count) override {
        return store(type, desc, count, false);
    }

private:
    int32_t store(int32_t type, const char* desc, int32_t count, bool accumulate) {
        IssueItem item(type, kT1, accumulate, desc, count);
        onIssueCome(&item);
        return 0;
    }
};

// Runs |work| in a child and waits for it at most |limit|; false (after killing it) when it
// did not end in time, which is what a blocking open would do.
bool endsInTime(const std::function<void()>& work,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    bool ended = testing::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using testing::plantFifo;
using testing::plantLink;

class HostileStoreTest : public testing::HostileTreeTest {
public:
    // For the planting steps of the case tables.
    using HostileTreeTest::outside;
    using HostileTreeTest::path;
    std::string filePath() const { return path(kFileDevPath); }
    std::string temporaryPath() const { return filePath() + ".tmp"; }

protected:
    void SetUp() override {
        HostileTreeTest::SetUp();
        writeBytes(filePath(), Bytes(kImageSize, 0));
        ASSERT_EQ(chmod(filePath().c_str(), 0660), 0);
        writeBytes(path(kRawDevPath), Bytes(kRawSize, 0xA5));
        for (const char* node : kNodes) testing::writeFile(path(node), "2\n");
        plantVictim("victim", std::string(kImageSize, 'v'));
        testing::makeDirs(outside("dir"));
        mOutsideBefore = testing::listTree(mOutside);
    }

    // A fresh regular file of the image's length, with the service's mode and owner.
    void expectFreshFile() const {
        struct stat status;
        ASSERT_EQ(lstat(filePath().c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << std::oct << status.st_mode;
        EXPECT_EQ(status.st_size, static_cast<off_t>(kImageSize));
        EXPECT_EQ(status.st_mode & 07777, 0660u);
        EXPECT_EQ(status.st_uid, systemUid());
    }
};

// What stands at the diagnose file's path, or at one counter node, when the service starts.
struct HostileCase {
    std::string name;
    std::function<void(HostileStoreTest*)> plant;
    bool fileReplaced;  // the start finds a wrong file at the diagnose file's path
    int node = -1;      // the hostile counter node, if any
    bool nodeIsLink = false;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileStartTest : public HostileStoreTest,
                         public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileStartTest, StartFinishesTouchesNothingOutsideAndReportsLandInAFreshFile) {
    const HostileCase& c = GetParam();
    c.plant(this);
    sp<StartUpService> service = new StartUpService();
    ASSERT_TRUE(endsInTime([&] {
        service->checkUpdate();
        service->readIssue();
    })) << "start-up did not finish";

    std::vector<CapturedLine> got = serviceLines(LogCapture::childLines());
    std::vector<CapturedLine> expected;
    if (c.fileReplaced) {
        expected.push_back(infoLine(
            format("length of '%s' is abnormal, delete it and create again", filePath().c_str())));
    }
    expected.push_back(warnLine("checkUpdate: current version: , last version: "));
    for (int i = 0; i < 4; ++i) {
        if (i != c.node) {
            expected.push_back(infoLine(kNodeInfo[i]));
        } else if (c.nodeIsLink) {
            expected.push_back(errorLine(kNodeOpenError[i] + errnoText(ELOOP)));
        }
    }
    EXPECT_EQ(got, expected);

    // The counters read at the start are stored, and the next report lands beside them.
    IssueItem item(5, kT2, true, "after", 1);
    service->onIssueCome(&item);
    expectFreshFile();
    DiagImage image = imageOf(readBytes(filePath()));
    EXPECT_TRUE(sameRecord(makeRecord({5, kT2, {{kT2, "after"}}, 1, 1, 0, 0}), image.records[4]));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image.records[kNodeTypes[i] - 1].mIssueCount, i == c.node ? 0 : 2) << i;
    }
    checkOutside();
}

std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> cases = {
        {"FileLinkToOutsideFileOfTheImageLength",
         [](HostileStoreTest* t) { plantLink(t->filePath(), t->outside("victim")); }, true},
        {"FileDanglingLink",
         [](HostileStoreTest* t) { plantLink(t->filePath(), t->outside("absent")); }, true},
        {"FileLinkToDirectory",
         [](HostileStoreTest* t) { plantLink(t->filePath(), t->outside("dir")); }, true},
        {"FileFifo", [](HostileStoreTest* t) { plantFifo(t->filePath()); }, true},
        {"FileDirectory",
         [](HostileStoreTest* t) {
             ASSERT_EQ(unlink(t->filePath().c_str()), 0);
             testing::makeDirs(t->filePath());
         },
         true},
    };
    const char* names[] = {"Modem", "Kirn", "Battery", "Subsystem"};
    for (int i = 0; i < 4; ++i) {
        const char* node = kNodes[i];
        cases.push_back({std::string(names[i]) + "NodeFifo",
                         [node](HostileStoreTest* t) { plantFifo(t->path(node)); }, false, i});
        cases.push_back(
            {std::string(names[i]) + "NodeLinkOutside",
             [node](HostileStoreTest* t) { plantLink(t->path(node), t->outside("victim")); }, false,
             i, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Trees, HostileStartTest, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return info.param.name; });

// A link at a folder above the diagnose file or the raw partition leads into a tree outside the
// root that holds files of the same names: the start, a report, a batch, a record report and a
// mirror write each refuse the folder (or, above the mirror, resolve the link inside the root),
// and nothing in that tree changes.
struct HostileFolderCase {
    const char* name;
    const char* folder;  // the device path of the folder that is a link
};

void PrintTo(const HostileFolderCase& c, std::ostream* os) { *os << c.name; }

class HostileFolderTest : public HostileStoreTest,
                          public ::testing::WithParamInterface<HostileFolderCase> {};

TEST_P(HostileFolderTest, NoStoreOperationWorksThroughIt) {
    const HostileFolderCase& c = GetParam();
    std::string folder = path(c.folder);
    std::filesystem::remove_all(folder);
    plantLink(folder, outside("tree"));
    // What the service would find through the link: an image with mode and owner to repair, a
    // leftover temporary image, the mirror.
    for (const char* devicePath : {kFileDevPath, kRawDevPath}) {
        std::string inside = devicePath;
        if (inside.rfind(std::string(c.folder) + "/", 0) != 0) continue;
        std::string victim = "tree" + inside.substr(strlen(c.folder));
        plantVictim(victim, std::string(kImageSize, 'v'));
        plantVictim(victim + ".tmp", "leftover");
    }
    sp<StartUpService> service = new StartUpService();
    ASSERT_TRUE(endsInTime([&] { service->checkUpdate(); })) << "start-up did not finish";
    IssueItem item(5, kT2, true, "x", 1);
    service->onIssueCome(&item);
    service->storeIssues(&item, 1);
    std::string root = mRoot, file = filePath();
    ASSERT_TRUE(endsInTime([&] { reportRecord(root.c_str(), file.c_str(), 5); }));
    IssueStorageItem record{};
    bool mirrorBelow = std::string(kRawDevPath).rfind(std::string(c.folder) + "/", 0) == 0;
    EXPECT_EQ(service->writeDiagDataToRaw(&record, 0), mirrorBelow ? -1 : 0);
    // A link above the diagnose file is refused by name. One above the mirror is followed as
    // the device's own, but inside the root, where its target (a path outside) is not; a
    // kernel without openat2 follows no link there below a root other than "/".
    bool fileBelow = std::string(kFileDevPath).rfind(std::string(c.folder) + "/", 0) == 0;
    const char* refusal = strerror(fileBelow || !testing::kernelHasOpenat2() ? ELOOP : ENOENT);
    std::vector<CapturedLine> got = serviceLines(mLog.lines());
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const CapturedLine& line) {
        return line.message.find(refusal) != std::string::npos;
    })) << ::testing::PrintToString(got);
    checkOutside();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HostileFolderTest,
    ::testing::Values(HostileFolderCase{"PersistFolder", "/mnt/vendor/persist/ZuDiagnose"},
                      HostileFolderCase{"PersistMount", "/mnt/vendor/persist"},
                      HostileFolderCase{"Mnt", "/mnt"},
                      HostileFolderCase{"ByNameFolder", "/dev/block/bootdevice/by-name"},
                      HostileFolderCase{"BootDevice", "/dev/block/bootdevice"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link planted at the name the creation writes its new image under is removed, never
// written through.
TEST_F(HostileStoreTest, LinkAtTheTemporaryNameIsRemovedNotFollowed) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    plantLink(temporaryPath(), outside("victim"));
    sp<StartUpService> service = new StartUpService();
    ASSERT_TRUE(endsInTime([&] { service->checkUpdate(); }));
    expectFreshFile();
    struct stat status;
    EXPECT_NE(lstat(temporaryPath().c_str(), &status), 0);
    checkOutside();
}

// Without a start in between, a report and a record report find the wrong file and refuse it:
// no write through a link, no blocking on a FIFO.
struct WrongFileCase {
    const char* name;
    std::function<void(HostileStoreTest*)> plant;
    int updateError;  // the open failure of the record update
    int reportError;  // the open failure of the record report
};

void PrintTo(const WrongFileCase& c, std::ostream* os) { *os << c.name; }

class WrongFileReportTest : public HostileStoreTest,
                            public ::testing::WithParamInterface<WrongFileCase> {};

TEST_P(WrongFileReportTest, UpdateAndReportRefuseIt) {
    const WrongFileCase& c = GetParam();
    c.plant(this);
    sp<testing::ServiceWithoutStartUp> service = new testing::ServiceWithoutStartUp();
    size_t descriptors = openDescriptors();
    IssueItem item(5, kT2, true, "x", 1);
    service->onIssueCome(&item);
    service.clear();  // with the root's descriptor it kept
    EXPECT_EQ(openDescriptors(), descriptors);
    std::string path = filePath();
    ASSERT_TRUE(endsInTime([&] { reportRecord(mRoot.c_str(), path.c_str(), 5); }))
        << "the report hung";
    EXPECT_EQ(serviceLines(mLog.lines()), std::vector<CapturedLine>{errorLine(format(
                                              "onIssueCome: open diagnose file %s "
                                              "failed, %s",
                                              path.c_str(), errnoText(c.updateError).c_str()))});
    EXPECT_EQ(serviceLines(LogCapture::childLines()),
              (std::vector<CapturedLine>{
                  infoLine("readDiagData: begin read diagnose data, type = 5"),
                  errorLine(format("readDiagData: open diagnose file %s failed, %s", path.c_str(),
                                   errnoText(c.reportError).c_str()))}));
    checkOutside();
}

INSTANTIATE_TEST_SUITE_P(
    Files, WrongFileReportTest,
    ::testing::Values(
        WrongFileCase{"LinkToOutsideFile",
                      [](HostileStoreTest* t) { plantLink(t->filePath(), t->outside("victim")); },
                      ELOOP, ELOOP},
        WrongFileCase{"DanglingLink",
                      [](HostileStoreTest* t) { plantLink(t->filePath(), t->outside("absent")); },
                      ELOOP, ELOOP},
        WrongFileCase{"Fifo", [](HostileStoreTest* t) { plantFifo(t->filePath()); }, EINVAL,
                      EINVAL},
        WrongFileCase{"Directory",
                      [](HostileStoreTest* t) {
                          ASSERT_EQ(unlink(t->filePath().c_str()), 0);
                          testing::makeDirs(t->filePath());
                      },
                      EISDIR, EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace storetest
}  // namespace android
