// The copy services' tree copy over hostile trees: a link at a folder of either end, at a file
// of the destination or inside the source never leads the copy outside the device root.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "run/TreeCopy.h"
#include "support/HostileTree.h"

namespace zudevice {
namespace {

using android::testing::plantLink;
using android::testing::readFile;
using android::testing::writeFile;

// Each test builds a small source tree and an empty destination under a scratch device root, runs
// copyTree from one to the other and inspects the result. The plain test checks content, mode and
// link text. The parameterised one first plants victim files in the outside folder, lets its case
// put one link in the way, then compares the copy's result with the case's expectation and checks
// that the outside folder is untouched.
constexpr const char* kFrom = "/data/vendor/diag_logs";
constexpr const char* kTo = "/sdcard/oem_log/diag_logs";

// The using declarations make these base members public because linkFolder and the plant functions
// are not members and reach them through a TreeCopyTest pointer.
class TreeCopyTest : public android::testing::HostileTreeTest {
public:
    using HostileTreeTest::outside;
    using HostileTreeTest::path;
    using HostileTreeTest::plantVictim;

protected:
    void SetUp() override {
        HostileTreeTest::SetUp();
        writeFile(path(kFrom) + "/diag_log_1/diag_log.qmdl", "modem log");
        // Set explicitly so that the umask cannot change the mode, which a test later compares
        // exactly.
        ASSERT_EQ(chmod((path(kFrom) + "/diag_log_1/diag_log.qmdl").c_str(), 0644), 0);
        android::testing::makeDirs(path(kTo));
    }
    bool copy(std::string* error) { return copyTree(path(kFrom), path(kTo), error); }
};

TEST_F(TreeCopyTest, CopiesFilesWithTheirModesAndLinksAsLinks) {
    plantLink(path(kFrom) + "/diag_log_1/latest", "diag_log.qmdl");
    // Gives the copy an existing file to replace, so leaving it alone would fail the content
    // check.
    writeFile(path(kTo) + "/diag_log_1/diag_log.qmdl", "older");
    std::string error;
    ASSERT_TRUE(copy(&error)) << error;
    std::string copied = path(kTo) + "/diag_log_1/diag_log.qmdl";
    EXPECT_EQ(readFile(copied), "modem log");
    struct stat st;
    // With lstat a link left at this path would show its own mode, not that of its target.
    ASSERT_EQ(lstat(copied.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(std::filesystem::read_symlink(path(kTo) + "/diag_log_1/latest"), "diag_log.qmdl");
}

struct HostileCopyCase {
    const char* name;
    std::function<void(TreeCopyTest*)> plant;
    bool copies;  // the copy succeeds (the link is replaced or copied as a link)
};

void PrintTo(const HostileCopyCase& c, std::ostream* os) { *os << c.name; }

class HostileTreeCopyTest : public TreeCopyTest,
                            public ::testing::WithParamInterface<HostileCopyCase> {};

// A folder below the root replaced by a link to the outside folder.
void linkFolder(TreeCopyTest* t, const std::string& devicePath) {
    // SetUp may have made a folder here, and a link cannot be created over it. A missing path,
    // such as diag_log_1 in the destination, is no error.
    std::filesystem::remove_all(t->path(devicePath));
    plantLink(t->path(devicePath), t->outside(""));
}

TEST_P(HostileTreeCopyTest, NothingOutsideChanges) {
    // What the copy would find through a linked folder at each level.
    for (const char* victim : {"victim", "diag_log_1/diag_log.qmdl", "diag_logs/diag_log_1/x",
                               "oem_log/diag_logs/diag_log_1/x"}) {
        // With /sdcard linked, for instance, the destination resolves to oem_log/diag_logs in the
        // outside folder. With /data/vendor linked, the source resolves to an existing diag_logs
        // there, so a missing source cannot explain the refusal.
        plantVictim(victim, "victim");
    }
    GetParam().plant(this);
    std::string error;
    EXPECT_EQ(copy(&error), GetParam().copies) << error;
    // Checked after refusals too, since a copy can write something before it fails.
    checkOutside();
}

// Success is expected where the link stands at a single entry, failure where it replaces a folder
// on the way to either tree.
INSTANTIATE_TEST_SUITE_P(
    Trees, HostileTreeCopyTest,
    ::testing::Values(
        HostileCopyCase{"LinkAtADestinationFile",
                        [](TreeCopyTest* t) {
                            // SetUp leaves the destination empty, so the link's parent folder is
                            // made first.
                            android::testing::makeDirs(t->path(kTo) + "/diag_log_1");
                            plantLink(t->path(kTo) + "/diag_log_1/diag_log.qmdl",
                                      t->outside("victim"));
                        },
                        true},
        HostileCopyCase{"LinkAtADestinationFolder",
                        [](TreeCopyTest* t) { linkFolder(t, std::string(kTo) + "/diag_log_1"); },
                        false},
        HostileCopyCase{"LinkAtTheDestination", [](TreeCopyTest* t) { linkFolder(t, kTo); }, false},
        HostileCopyCase{"LinkAtOemLog", [](TreeCopyTest* t) { linkFolder(t, "/sdcard/oem_log"); },
                        false},
        HostileCopyCase{"LinkAtSdcard", [](TreeCopyTest* t) { linkFolder(t, "/sdcard"); }, false},
        HostileCopyCase{"LinkInsideTheSource",
                        [](TreeCopyTest* t) {
                            plantLink(t->path(kFrom) + "/diag_log_1/victim", t->outside("victim"));
                        },
                        true},
        HostileCopyCase{"LinkAtTheSourceFolder",
                        [](TreeCopyTest* t) { linkFolder(t, "/data/vendor"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zudevice
