// The Android log capture in a hostile tree: links that lead out of the device root, FIFOs and
// hard links where the capture's directories and log files belong. Whatever is planted, nothing
// outside the tree changes, the capture ends, and the type's directory holds four real logs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "CaptureTestSupport.h"
#include "capture/LogTree.h"
#include "support/HostileTree.h"

namespace android {
namespace capturetest {
namespace {

using testing::plantFifo;
using testing::plantLink;

constexpr int32_t kType = 50;

class HostileCaptureTest : public CaptureFixture<testing::HostileTreeTest> {
public:
    // For the table's plant functions.
    using CaptureFixture::typeDir;
    using HostileTreeTest::outside;
    using HostileTreeTest::path;
    using HostileTreeTest::plantVictim;

    std::string logPath(const std::string& name) { return typeDir(kType) + "/" + name; }
    // A hard link to the outside victim at |name| of the type's directory: a file with a name
    // outside the tree too. Skipped where the two folders lie on different file systems.
    void plantHardLink(const std::string& name) {
        plantVictim("victim", "victim's own text");
        makeDirs(typeDir(kType));
        if (link(outside("victim").c_str(), logPath(name).c_str()) != 0) {
            GTEST_SKIP() << "no hard link from " << mRoot << " to " << mOutside << ": "
                         << strerror(errno);
        }
    }
    void plantLinkToVictim(const std::string& name) {
        plantVictim("victim", "victim's own text");
        plantLink(logPath(name), outside("victim"));
    }

    // The warning of an entry removed by |operation|.
    CapturedLine removal(const std::string& operation, const std::string& hostPath) {
        return warnLine(operation + ": '" + hostPath + "' is a link or a special file, remove it");
    }

    // The four logs are real files of their own, mode 0770, each with capture |capture|'s line.
    void expectFourRealLogs(int capture) {
        for (int log = 0; log < 4; ++log) {
            const std::string file = logPath(kLogs[log]);
            struct stat st;
            ASSERT_EQ(lstat(file.c_str(), &st), 0) << file;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
            EXPECT_EQ(st.st_nlink, 1u) << file;
            EXPECT_EQ(st.st_mode & 07777, 0770u) << file;
            EXPECT_EQ(readFile(file), fakeLine(capture, log)) << file;
        }
    }
};

struct HostileCase {
    const char* name;
    std::function<void(HostileCaptureTest&)> plant;
    // The entries the capture must remove, as host paths made from the fixture.
    std::function<std::vector<std::string>(HostileCaptureTest&)> removed;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// A link to the victim at |name| of the type's directory, which the rotation removes.
HostileCase linkAt(const char* caseName, const std::string& name) {
    return {caseName, [name](HostileCaptureTest& t) { t.plantLinkToVictim(name); },
            [name](HostileCaptureTest& t) {
                return std::vector<std::string>{t.typeDir(kType) + "/" + name};
            }};
}

std::vector<HostileCase> hostileCases() {
    auto typeDirOnly = [](HostileCaptureTest& t) {
        return std::vector<std::string>{t.typeDir(kType)};
    };
    auto logRootOnly = [](HostileCaptureTest& t) {
        return std::vector<std::string>{t.path("/data/zudiagnose")};
    };
    return {
        {"TypeDirLinksToOutsideDir",
         [](HostileCaptureTest& t) {
             for (const char* log : kLogs) t.plantVictim(std::string("dir/") + log, "victim log");
             t.plantVictim("dir/android_log.9", "victim generation");
             plantLink(t.typeDir(kType), t.outside("dir"));
         },
         typeDirOnly},
        {"TypeDirLinksToOutsideFile",
         [](HostileCaptureTest& t) {
             t.plantVictim("victim", "victim's own text");
             plantLink(t.typeDir(kType), t.outside("victim"));
         },
         typeDirOnly},
        {"TypeDirDanglingLink",
         [](HostileCaptureTest& t) { plantLink(t.typeDir(kType), t.outside("new")); }, typeDirOnly},
        {"LogRootLinksToOutsideDir",
         [](HostileCaptureTest& t) {
             t.plantVictim("root/50/android_log", "victim log");
             t.plantVictim("root/50/android_log.1", "victim generation");
             plantLink(t.path("/data/zudiagnose"), t.outside("root"));
         },
         logRootOnly},
        {"LogRootDanglingLink",
         [](HostileCaptureTest& t) { plantLink(t.path("/data/zudiagnose"), t.outside("new")); },
         logRootOnly},
        {"LogRootIsAFifo", [](HostileCaptureTest& t) { plantFifo(t.path("/data/zudiagnose")); },
         logRootOnly},
        linkAt("CurrentLogLinksOut", "android_log"),
        linkAt("FirstGenerationLinksOut", "android_log.1"),
        linkAt("NinthGenerationLinksOut", "android_log.9"),
        linkAt("OldestGenerationLinksOut", "android_log.10"),
        linkAt("EventGenerationLinksOut", "event_log.5"),
        linkAt("KernelOldestLinksOut", "kernel_log.10"),
        {"DanglingCurrentLog",
         [](HostileCaptureTest& t) { plantLink(t.logPath("radio_log"), t.outside("new")); },
         [](HostileCaptureTest& t) { return std::vector<std::string>{t.logPath("radio_log")}; }},
        {"FifoAtCurrentLog", [](HostileCaptureTest& t) { plantFifo(t.logPath("android_log")); },
         [](HostileCaptureTest& t) { return std::vector<std::string>{t.logPath("android_log")}; }},
        {"FifoAtGeneration", [](HostileCaptureTest& t) { plantFifo(t.logPath("event_log.3")); },
         [](HostileCaptureTest& t) { return std::vector<std::string>{t.logPath("event_log.3")}; }},
        {"HardLinkAtCurrentLog", [](HostileCaptureTest& t) { t.plantHardLink("android_log"); },
         [](HostileCaptureTest& t) { return std::vector<std::string>{t.logPath("android_log")}; }},
        {"HardLinkAtGeneration", [](HostileCaptureTest& t) { t.plantHardLink("kernel_log.4"); },
         [](HostileCaptureTest& t) { return std::vector<std::string>{t.logPath("kernel_log.4")}; }},
    };
}

class HostileCaptureTableTest : public HostileCaptureTest,
                                public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileCaptureTableTest, NothingOutsideChanges) {
    installFakeLogcat();
    writeFile(path("/capture"), "1");
    GetParam().plant(*this);
    if (IsSkipped()) return;
    gNow += kMinute;
    ASSERT_EQ(mService->saveDiagLog(kType), 0);
    reapChildren();
    checkOutside();
    expectFourRealLogs(1);
    const std::vector<CapturedLine> lines = LogCapture::childLines();
    for (const std::string& removed : GetParam().removed(*this)) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), removal("rotate_logs", removed)),
                  lines.end())
            << "no removal of " << removed;
    }
    // The type's directory itself is a real one, not a link.
    struct stat st;
    ASSERT_EQ(lstat(typeDir(kType).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCaptureTableTest, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

// A link at R/data, the log root's parent: the log root is refused (and, the property store
// being unreachable through it as well, no capture starts), so nothing is made, written or
// chmod'ed in the tree it leads to.
TEST_F(HostileCaptureTest, DataFolderLinkLeadsNowhere) {
    installFakeLogcat();
    writeFile(path("/capture"), "1");
    plantVictim("data/zudiagnose/50/android_log", "victim log");
    makeDirs(path("/data/zudiagnose"));
    ASSERT_EQ(rename(path("/data").c_str(), path("/data.real").c_str()), 0);
    plantLink(path("/data"), outside("data"));
    errno = 0;
    EXPECT_FALSE(openLogRoot("saveDiagLog", "/data/zudiagnose", /*create=*/true).ok());
    EXPECT_EQ(errno, ELOOP);
    gNow += kMinute;
    mService->saveDiagLog(kType);
    reapChildren();
    checkOutside();
}

// dump_logs on its own, with something foreign at the output path: it is removed, a real log
// takes its place and the command line writes there (a FIFO would have held the shell's
// redirection open for ever).
struct DumpCase {
    const char* name;
    std::function<void(HostileCaptureTest&)> plant;
};
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class HostileDumpTest : public HostileCaptureTest,
                        public ::testing::WithParamInterface<DumpCase> {};

TEST_P(HostileDumpTest, OutputIsMadeSafelyFirst) {
    installFakeLogcat();
    writeFile(path("/capture"), "5");
    makeDirs(typeDir(kType));
    GetParam().plant(*this);
    if (IsSkipped()) return;
    mService->dump_logs(0, kType);
    checkOutside();
    const std::string file = logPath("android_log");
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    EXPECT_EQ(readFile(file), fakeLine(5, 0));
    EXPECT_EQ(mLog.lines(), std::vector<CapturedLine>({removal("dump_logs", file)}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileDumpTest,
    ::testing::Values(
        DumpCase{"LinkToVictim", [](HostileCaptureTest& t) { t.plantLinkToVictim("android_log"); }},
        DumpCase{
            "DanglingLink",
            [](HostileCaptureTest& t) { plantLink(t.logPath("android_log"), t.outside("new")); }},
        DumpCase{"Fifo", [](HostileCaptureTest& t) { plantFifo(t.logPath("android_log")); }},
        DumpCase{"HardLink", [](HostileCaptureTest& t) { t.plantHardLink("android_log"); }}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// A link to the victim where the type's directory belongs, met by dump_logs alone: the link
// goes, and with no directory left the command is not run.
TEST_F(HostileCaptureTest, DumpIntoLinkedTypeDirRunsNothing) {
    installFakeLogcat();
    plantVictim("dir/android_log", "victim log");
    makeDirs(path("/data/zudiagnose"));
    plantLink(typeDir(kType), outside("dir"));
    mService->dump_logs(0, kType);
    checkOutside();
    EXPECT_EQ(modeOf(typeDir(kType)), -1);
    const std::vector<CapturedLine> lines = mLog.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), removal("dump_logs", typeDir(kType)));
}

}  // namespace
}  // namespace capturetest
}  // namespace android
