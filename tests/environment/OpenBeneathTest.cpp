// The open below the device root, through both lookups (openat2 and the walk of one O_NOFOLLOW
// open per component): links at a folder, inside it and at the last component, "..", a file
// where a folder belongs, creation, and a root of "/" as on a device.

#include <diagnose/OpenBeneath.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/HostileTree.h"

namespace android {
namespace {

using Lookup = int (*)(int rootFd, const char* path, int flags, mode_t mode, LastComponent last);

struct LookupCase {
    const char* name;
    Lookup lookup;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class OpenBeneathTest : public testing::HostileTreeTest,
                        public ::testing::WithParamInterface<LookupCase> {
protected:
    void SetUp() override {
        HostileTreeTest::SetUp();
        testing::writeFile(path("/data/zudiagnose/55/file"), "inside");
        plantVictim("file", "victim");
        testing::makeDirs(outside("55"));
        testing::writeFile(outside("55/file"), "victim");
        mOutsideBefore = testing::listTree(mOutside);
        mRootFd = openDeviceRootDirectory(mRoot.c_str());
        ASSERT_GE(mRootFd, 0) << strerror(errno);
        // qemu-user and kernels before 5.6 have no openat2; the walk is what runs there.
        if (GetParam().lookup == openBeneathByResolve && !testing::kernelHasOpenat2()) {
            GTEST_SKIP() << "this kernel has no openat2";
        }
    }
    void TearDown() override {
        close(mRootFd);
        HostileTreeTest::TearDown();
    }

    // The open of |devicePath| by the lookup under test: its contents, or "errno N".
    std::string open(const char* devicePath, int flags = O_RDONLY,
                     LastComponent last = LastComponent::kNoLink) {
        int fd = GetParam().lookup(mRootFd, devicePath, flags, 0600, last);
        if (fd < 0) return "errno " + std::to_string(errno);
        char buffer[64];
        ssize_t n = pread(fd, buffer, sizeof(buffer), 0);
        close(fd);
        return n < 0 ? "unreadable" : std::string(buffer, n);
    }
    static std::string error(int e) { return "errno " + std::to_string(e); }

    int mRootFd = -1;
};

TEST_P(OpenBeneathTest, OpensAFileReachedWithoutLinks) {
    EXPECT_EQ(open("/data/zudiagnose/55/file"), "inside");
    EXPECT_EQ(open("data//zudiagnose/55/file"), "inside");
    checkOutside();
}

TEST_P(OpenBeneathTest, RefusesALinkAtEachFolderAndAtTheFile) {
    const char* folders[] = {"/data", "/data/zudiagnose", "/data/zudiagnose/55"};
    const std::string targets[] = {mOutside, mOutside, outside("55")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(folders[i]);
        std::string folder = path(folders[i]);
        ASSERT_EQ(rename(folder.c_str(), (folder + ".real").c_str()), 0);
        testing::plantLink(folder, targets[i]);
        EXPECT_EQ(open("/data/zudiagnose/55/file"), error(ELOOP));
        EXPECT_EQ(open("/data/zudiagnose/55/file", O_RDONLY, LastComponent::kLink), error(ELOOP));
        EXPECT_EQ(open("/data/zudiagnose/55/new", O_WRONLY | O_CREAT), error(ELOOP));
        ASSERT_EQ(unlink(folder.c_str()), 0);
        ASSERT_EQ(rename((folder + ".real").c_str(), folder.c_str()), 0);
    }
    testing::plantLink(path("/data/zudiagnose/55/link"), outside("file"));
    EXPECT_EQ(open("/data/zudiagnose/55/link"), error(ELOOP));
    EXPECT_EQ(open("/data/zudiagnose/55/link", O_WRONLY | O_TRUNC), error(ELOOP));
    checkOutside();
}

// Only the raw partition's by-name link is followed, and only as the last component.
TEST_P(OpenBeneathTest, FollowsALinkAtTheLastComponentOnlyWhenAsked) {
    testing::plantLink(path("/data/zudiagnose/55/link"), path("/data/zudiagnose/55/file"));
    EXPECT_EQ(open("/data/zudiagnose/55/link", O_RDONLY, LastComponent::kLink), "inside");
    EXPECT_EQ(open("/data/zudiagnose/55/link"), error(ELOOP));
}

TEST_P(OpenBeneathTest, RefusesClimbingAndFilesWhereFoldersBelong) {
    EXPECT_EQ(open("/data/zudiagnose/../zudiagnose/55/file"), error(EXDEV));
    EXPECT_EQ(open("/../file"), error(EXDEV));
    EXPECT_EQ(open("/data/zudiagnose/55/file/x"), error(ENOTDIR));
    EXPECT_EQ(open("/data/absent/file"), error(ENOENT));
}

TEST_P(OpenBeneathTest, CreatesInsideWithTheModeGiven) {
    EXPECT_EQ(open("/data/zudiagnose/55/new", O_RDWR | O_CREAT | O_EXCL), "");
    struct stat status;
    ASSERT_EQ(lstat(path("/data/zudiagnose/55/new").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0077, 0u);
}

// On a device the root is "/" (or ""): the device path is the host path itself.
TEST_P(OpenBeneathTest, WorksFromTheSystemRoot) {
    std::string hostPath = path("/data/zudiagnose/55/file");
    for (const char* root : {"/", ""}) {
        int rootFd = openDeviceRootDirectory(root);
        ASSERT_GE(rootFd, 0);
        int fd = GetParam().lookup(rootFd, hostPath.c_str(), O_RDONLY, 0, LastComponent::kNoLink);
        if (fd < 0 && errno == ELOOP) GTEST_SKIP() << "a link above the test's root " << mRoot;
        EXPECT_GE(fd, 0) << strerror(errno);
        close(fd);
        close(rootFd);
    }
}

INSTANTIATE_TEST_SUITE_P(Lookups, OpenBeneathTest,
                         ::testing::Values(LookupCase{"Openat2", openBeneathByResolve},
                                           LookupCase{"Walk", openBeneathByWalk}),
                         [](const auto& info) { return std::string(info.param.name); });

class OpenParentBeneathTest : public testing::HostileTreeTest {};

// The raw partition itself from the root's descriptor: its by-name entry, a file or a link to
// anywhere (a host's loop device), is opened as open(2) opens it, its folders' links are
// resolved inside the root, and ".." is refused.
TEST_F(OpenParentBeneathTest, PartitionFollowsItsEntryAndResolvesFoldersInTheRoot) {
    if (!testing::kernelHasOpenat2()) {
        GTEST_SKIP() << "this kernel has no openat2: below a root other than / no link is followed";
    }
    const char* kPartition = "/dev/block/bootdevice/by-name/reserve2";
    int rootFd = openDeviceRootDirectory(mRoot.c_str());
    ASSERT_GE(rootFd, 0) << strerror(errno);
    auto contents = [&](const char* devicePath) -> std::string {
        int fd = openPartitionAt(rootFd, false, devicePath, O_RDONLY);
        if (fd < 0) return std::string("error ") + strerror(errno);
        char buffer[64] = {};
        ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
        close(fd);
        return got < 0 ? "read failed" : buffer;
    };
    testing::writeFile(path("/dev/block/platform/soc/by-name/reserve2"), "inside");
    testing::plantLink(path("/dev/block/bootdevice"), "/dev/block/platform/soc");
    EXPECT_EQ(contents(kPartition), "inside");

    // The entry a link to a file outside the root, by its host path: followed.
    plantVictim("file", "victim");
    std::filesystem::remove(path("/dev/block/platform/soc/by-name/reserve2"));
    testing::plantLink(path("/dev/block/platform/soc/by-name/reserve2"), outside("file"));
    EXPECT_EQ(contents(kPartition), "victim");

    // A folder that leads out of the root is resolved inside it, where there is no such path.
    testing::makeDirs(outside("by-name"));
    plantVictim("by-name/reserve2", "victim");
    std::filesystem::remove(path("/dev/block/bootdevice"));
    testing::plantLink(path("/dev/block/bootdevice"), mOutside);
    EXPECT_EQ(contents(kPartition), std::string("error ") + strerror(ENOENT));
    EXPECT_EQ(contents("/dev/../dev/block/by-name/reserve2"),
              std::string("error ") + strerror(EXDEV));
    close(rootFd);
    checkOutside();
}

// On a device the root is "/": the whole path is one lookup, the entry's link followed.
TEST_F(OpenParentBeneathTest, PartitionBelowTheSystemRoot) {
    testing::writeFile(path("/dev/block/platform/soc/by-name/target"), "inside");
    testing::plantLink(path("/dev/block/platform/soc/by-name/reserve2"), "target");
    int rootFd = openDeviceRootDirectory("/");
    ASSERT_GE(rootFd, 0) << strerror(errno);
    std::string hostPath = path("/dev/block/platform/soc/by-name/reserve2");
    int fd = openPartitionAt(rootFd, true, hostPath.c_str(), O_RDONLY);
    if (fd < 0 && errno == ELOOP) GTEST_SKIP() << "a link above the test's root " << mRoot;
    ASSERT_GE(fd, 0) << strerror(errno);
    char buffer[16] = {};
    EXPECT_EQ(read(fd, buffer, sizeof(buffer) - 1), 6);
    EXPECT_STREQ(buffer, "inside");
    close(fd);
    close(rootFd);
}

TEST_F(OpenParentBeneathTest, GivesTheFolderAndTheLeaf) {
    testing::writeFile(path("/dev/socket/old"), "");
    const char* leaf = nullptr;
    int dirFd = openParentBeneath(mRoot.c_str(), "/dev/socket/zudiagnose", &leaf);
    ASSERT_GE(dirFd, 0) << strerror(errno);
    EXPECT_STREQ(leaf, "zudiagnose");
    EXPECT_EQ(faccessat(dirFd, "old", F_OK, 0), 0);
    close(dirFd);
    EXPECT_EQ(openParentBeneath(mRoot.c_str(), "/", &leaf), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(OpenParentBeneathTest, RefusesALinkAtTheFolder) {
    testing::makeDirs(path("/dev"));
    testing::plantLink(path("/dev/socket"), mOutside);
    const char* leaf = nullptr;
    EXPECT_EQ(openParentBeneath(mRoot.c_str(), "/dev/socket/zudiagnose", &leaf), -1);
    EXPECT_EQ(errno, ELOOP);
    checkOutside();
}

}  // namespace
}  // namespace android
