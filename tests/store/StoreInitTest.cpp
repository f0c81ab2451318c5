// Start-up of the store: creation, replacement of a file of the wrong length, the mode and
// owner repair, and the version rollover, checked on the bytes of file and mirror and on the
// exact lines.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zuhost/PropertyStore.h>
#include <zuhost/SystemUser.h>

#include <filesystem>
#include <string>

#include "service/OsSeam.h"
#include "store/StoreTestSupport.h"
#include "support/CaseName.h"

namespace android {
namespace storetest {
namespace {

// A record as the rollover finds it, and as it must leave it.
IssueStorageItem beforeRollover() {
    return makeRecord({10, kT1, {{kT2, "second"}, {kT1, "first"}}, 10, 4, 1, 6});
}
IssueStorageItem afterRollover() {
    return makeRecord({10, "", {{kT2, "second"}, {kT1, "first"}}, 10, 0, 4, 10});
}

class StoreInitTest : public StoreTest {
protected:
    CapturedLine versionLine(const std::string& property, const std::string& stored) const {
        return warnLine(format("checkUpdate: current version: %s, last version: %s",
                               property.c_str(), stored.c_str()));
    }
    CapturedLine notExisted() const {
        return warnLine(format("checkUpdate: '%s' is not existed, create it!", filePath().c_str()));
    }
    CapturedLine abnormal() const {
        return infoLine(
            format("length of '%s' is abnormal, delete it and create again", filePath().c_str()));
    }
    // The raw partition as it was, with its first 232928 bytes replaced by |image|.
    Bytes mirrorOf(const Bytes& image) const {
        Bytes raw(kRawSize, kRawFill);
        std::copy(image.begin(), image.end(), raw.begin());
        return raw;
    }
    static constexpr uid_t kOrdinaryUser = 65534;

    // Runs checkUpdate in a child that dropped to an ordinary user, over a root that user may
    // write to. Root only.
    void checkUpdateAsOrdinaryUser() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot)) {
            chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
        }
        chmod(mRoot.c_str(), 0777);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 ||
                setuid(kOrdinaryUser) != 0) {
                _exit(3);
            }
            mService->checkUpdate();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    struct stat fileStatus() const {
        struct stat status = {};
        EXPECT_EQ(stat(filePath().c_str(), &status), 0);
        return status;
    }
    // A file of the right length owned as the service leaves it, so no repair is logged. The
    // system user is 1000 when the tests run as root and the user running them otherwise.
    void putOwnedImage(const DiagImage& image) {
        putImage(image);
        ASSERT_EQ(chmod(filePath().c_str(), 0660), 0);
        ASSERT_EQ(chown(filePath().c_str(), systemUid(), systemGid()), 0);
    }
    // An owned image that holds |stored| as its current version and record 10 as it stands
    // before a rollover.
    DiagImage putStoredImage(const char* stored) {
        DiagImage image{};
        setField(image.header.CurrentVersion, kVersionTextSize, stored);
        image.records[9] = beforeRollover();
        putOwnedImage(image);
        return image;
    }
    void expectCreatedZero() {
        EXPECT_TRUE(sameImage(Bytes(kImageSize, 0), fileBytes()));
        EXPECT_TRUE(sameImage(mirrorOf(Bytes(kImageSize, 0)), rawBytes()));
        struct stat status = fileStatus();
        EXPECT_EQ(status.st_mode & 07777, 0660u);
        EXPECT_EQ(status.st_uid, systemUid());
        EXPECT_EQ(status.st_gid, systemGid());
    }
};

TEST_F(StoreInitTest, FirstStartWithoutPropertyCreatesZeroFileAndMirror) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    mService->checkUpdate();
    expectCreatedZero();
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{notExisted(), versionLine("", "")}));
}

TEST_F(StoreInitTest, FirstStartWithPropertyRollsTheNewFileOver) {
    setVersion("V1");
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    mService->checkUpdate();
    DiagImage expected{};
    setField(expected.header.CurrentVersion, kVersionTextSize, "V1");
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(mirrorOf(imageBytes(expected)), rawBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{notExisted(), versionLine("V1", "")}));
}

struct LengthCase {
    const char* name;
    size_t bytes;
};

class WrongLengthTest : public StoreInitTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(WrongLengthTest, FileIsReplacedByZeroImageOnBoth) {
    writeBytes(filePath(), Bytes(GetParam().bytes, 0x11));
    mService->checkUpdate();
    expectCreatedZero();
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{abnormal(), versionLine("", "")}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WrongLengthTest,
                         ::testing::Values(LengthCase{"Empty", 0}, LengthCase{"Short", 1000},
                                           LengthCase{"OneShort", 232927},
                                           LengthCase{"OneLong", 232929}),
                         android::testing::CaseName());

struct ModeCase {
    const char* name;
    mode_t before;
    mode_t after;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << std::oct << "0" << c.before << " to 0" << c.after << std::dec;
}

class ModeRepairTest : public StoreInitTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeRepairTest, ModeSetOnlyWhenGroupHasNeitherReadNorWrite) {
    DiagImage image{};
    image.records[0] = makeRecord({1, kT1, {{kT1, "kept"}}, 1, 1, 0, 0});
    putOwnedImage(image);
    ASSERT_EQ(chmod(filePath().c_str(), GetParam().before), 0);
    mService->checkUpdate();
    EXPECT_EQ(fileStatus().st_mode & 07777, GetParam().after);
    EXPECT_TRUE(sameImage(imageBytes(image), fileBytes()));
    EXPECT_TRUE(sameImage(Bytes(kRawSize, kRawFill), rawBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{versionLine("", "")}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ModeRepairTest,
    ::testing::Values(ModeCase{"From0600", 0600, 0660}, ModeCase{"From0604", 0604, 0660},
                      ModeCase{"From0400", 0400, 0660}, ModeCase{"Kept0640", 0640, 0640},
                      ModeCase{"Kept0620", 0620, 0620}, ModeCase{"Kept0660", 0660, 0660},
                      ModeCase{"Kept0666", 0666, 0666}),
    android::testing::CaseName());

struct OwnerCase {
    const char* name;
    uid_t uid;
    gid_t gid;
    uid_t expectedUid;
    gid_t expectedGid;
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.uid << ":" << c.gid; }

class OwnerRepairTest : public StoreInitTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerRepairTest, OwnerAndGroupSetOnlyWhenAnotherUserOwns) {
    if (!isRoot()) GTEST_SKIP() << "needs root to change owners";
    const OwnerCase& c = GetParam();
    putOwnedImage(DiagImage{});
    ASSERT_EQ(chown(filePath().c_str(), c.uid, c.gid), 0);
    mService->checkUpdate();
    struct stat status = fileStatus();
    EXPECT_EQ(status.st_uid, c.expectedUid);
    EXPECT_EQ(status.st_gid, c.expectedGid);
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{versionLine("", "")}));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, OwnerRepairTest,
    ::testing::Values(OwnerCase{"SystemUserOtherGroup", 1000, 2000, 1000, 2000},
                      OwnerCase{"OtherUserSystemGroup", 2000, 1000, 1000, 1000},
                      OwnerCase{"OtherUserAndGroup", 2000, 2000, 1000, 1000},
                      OwnerCase{"Root", 0, 0, 1000, 1000}),
    android::testing::CaseName());

TEST_F(StoreInitTest, UnchangedVersionWritesNothing) {
    setVersion("V1");
    const DiagImage image = putStoredImage("V1");
    // An old modification time shows any write, even of the same bytes.
    struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, filePath().c_str(), old, 0), 0);
    mService->checkUpdate();
    EXPECT_TRUE(sameImage(imageBytes(image), fileBytes()));
    EXPECT_TRUE(sameImage(Bytes(kRawSize, kRawFill), rawBytes()));
    EXPECT_EQ(fileStatus().st_mtim.tv_sec, 946684800);
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{versionLine("V1", "V1")}));
}

TEST_F(StoreInitTest, ChangedVersionRollsEveryRecordOverOnFileAndMirror) {
    setVersion("B");
    DiagImage image{};
    setField(image.header.CurrentVersion, kVersionTextSize, "A");
    setField(image.header.LastVersion, kVersionTextSize, "Z");
    image.records[9] = beforeRollover();
    image.records[149] = makeRecord({150, kT1, {{kT1, ""}}, -3, -3, 0, 0});
    putOwnedImage(image);
    mService->checkUpdate();

    DiagImage expected{};
    setField(expected.header.CurrentVersion, kVersionTextSize, "B");
    setField(expected.header.LastVersion, kVersionTextSize, "A");
    expected.records[9] = afterRollover();
    expected.records[149] = makeRecord({150, "", {{kT1, ""}}, -3, 0, -3, -3});
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(mirrorOf(imageBytes(expected)), rawBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{versionLine("B", "A")}));

    // The next start with the same version changes nothing, on neither side.
    writeBytes(rawPath(), Bytes(kRawSize, 0x33));
    mLog.clear();
    mService->checkUpdate();
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(Bytes(kRawSize, 0x33), rawBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{versionLine("B", "B")}));
}

TEST_F(StoreInitTest, RemovedPropertyRollsOverToEmptyVersion) {
    putStoredImage("A");
    mService->checkUpdate();
    DiagImage expected{};
    setField(expected.header.LastVersion, kVersionTextSize, "A");
    expected.records[9] = afterRollover();
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(mirrorOf(imageBytes(expected)), rawBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{versionLine("", "A")}));
}

// A version longer than the header keeps is stored cut to 63 characters, and compared cut, so
// it rolls the counters over once and not at every start.
struct VersionLengthCase {
    const char* name;
    size_t characters;
};

class LongVersionTest : public StoreInitTest,
                        public ::testing::WithParamInterface<VersionLengthCase> {};

TEST_P(LongVersionTest, RollsOverOnceAndKeepsCountsAtTheNextStart) {
    std::string version;
    for (size_t i = 0; i < GetParam().characters; ++i) version += static_cast<char>('a' + i % 26);
    std::string kept = version.substr(0, 63);
    setVersion(version);
    putStoredImage("A");
    mService->checkUpdate();
    DiagImage expected{};
    setField(expected.header.CurrentVersion, kVersionTextSize, kept);
    setField(expected.header.LastVersion, kVersionTextSize, "A");
    expected.records[9] = afterRollover();
    ASSERT_TRUE(sameImage(imageBytes(expected), fileBytes()));

    // Reports in the new version, then a restart: they must stay counted in this version.
    IssueItem item(10, kT2, true, "new", 5);
    mService->onIssueCome(&item);
    Bytes reported = fileBytes();
    Bytes mirror = rawBytes();
    mLog.clear();
    mService->checkUpdate();
    EXPECT_TRUE(sameImage(reported, fileBytes()));
    EXPECT_TRUE(sameImage(mirror, rawBytes()));
    EXPECT_EQ(imageOf(fileBytes()).records[9].mCurrentVerCount, 5);
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{versionLine(version, kept)}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongVersionTest,
                         ::testing::Values(VersionLengthCase{"FillsTheField", 63},
                                           VersionLengthCase{"OneOver", 64},
                                           VersionLengthCase{"LongestValue", 91}),
                         android::testing::CaseName());

TEST_F(StoreInitTest, MissingMirrorMeansNoRolloverAtThisStart) {
    setVersion("B");
    const DiagImage image = putStoredImage("A");
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    mService->checkUpdate();
    EXPECT_TRUE(sameImage(imageBytes(image), fileBytes()));
    EXPECT_EQ(
        lines(),
        (std::vector<CapturedLine>{errorLine(format(
            "checkUpdate: open '%s' failed, %s", rawPath().c_str(), errnoText(ENOENT).c_str()))}));
}

TEST_F(StoreInitTest, MissingMirrorAtCreationLeavesZeroFileOnly) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    mService->checkUpdate();
    EXPECT_TRUE(sameImage(Bytes(kImageSize, 0), fileBytes()));
    std::string noRaw = errnoText(ENOENT);
    EXPECT_EQ(lines(),
              (std::vector<CapturedLine>{notExisted(),
                                         warnLine(format("createAndInitFile: open '%s' failed, %s",
                                                         rawPath().c_str(), noRaw.c_str())),
                                         errorLine(format("checkUpdate: open '%s' failed, %s",
                                                          rawPath().c_str(), noRaw.c_str()))}));
}

TEST_F(StoreInitTest, FailedMirrorWriteLeavesFileRolledOver) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a tmpfs";
    setVersion("B");
    putStoredImage("A");
    FullRawPartition full(rawPath());
    ASSERT_TRUE(full.ok());
    mService->checkUpdate();
    DiagImage expected{};
    setField(expected.header.CurrentVersion, kVersionTextSize, "B");
    setField(expected.header.LastVersion, kVersionTextSize, "A");
    expected.records[9] = afterRollover();
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           versionLine("B", "A"),
                           errorLine("checkUpdate: write to raw device failed!line 781")}));
}

TEST_F(StoreInitTest, TooSmallLoopMirrorIsWrittenShort) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a loop device";
    constexpr size_t kLoopSize = 100352;
    ScopedLoopDevice loop(path("/loop-backing"), kLoopSize);
    if (!loop.ok()) GTEST_SKIP() << "no loop device available";
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    ASSERT_EQ(symlink(loop.device().c_str(), rawPath().c_str()), 0);
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    setVersion("B");
    mService->checkUpdate();
    DiagImage expected{};
    setField(expected.header.CurrentVersion, kVersionTextSize, "B");
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    // The rollover's short write is undone: the partition keeps the zero image of the creation,
    // never an image half rolled over.
    EXPECT_TRUE(Bytes(kLoopSize, 0) == readBytes(loop.device()));
    EXPECT_EQ(
        lines(),
        (std::vector<CapturedLine>{
            notExisted(),
            errorLine(format("createAndInitFile: initialize '%s' failed! moved %zu of "
                             "232928 bytes",
                             rawPath().c_str(), kLoopSize)),
            versionLine("B", ""), errorLine("checkUpdate: write to raw device failed!line 781")}));
}

// A full persist partition: the rollover's write into a sparse file finds no space, and the
// mirror is then not written at all.
TEST_F(StoreInitTest, FailedFileWriteSparesTheMirror) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a tmpfs";
    setVersion("B");
    ScopedTmpfs persist(path(kPersistDir), 128 * 1024);
    ASSERT_TRUE(persist.ok());
    int fd = open(filePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kImageSize), 0);
    close(fd);
    ASSERT_EQ(chown(filePath().c_str(), 1000, 1000), 0);
    int filler = open(path(std::string(kPersistDir) + "/filler").c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::vector<char> block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    mService->checkUpdate();
    EXPECT_TRUE(sameImage(Bytes(kRawSize, kRawFill), rawBytes()));
    std::vector<CapturedLine> got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], versionLine("B", ""));
    std::string prefix = format("checkUpdate: write '%s' failed, line 769, ", filePath().c_str());
    EXPECT_EQ(got[1].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(got[1].message.rfind(prefix, 0), 0u) << got[1].message;
}

// A persist partition without room for the image at the first start: the creation fails and
// leaves no diagnose file at all, never a short one that later reports would write into and a
// later start would replace with their records. With room again, the next start makes the file.
struct NoRoomCase {
    const char* name;
    size_t partitionSize;
    bool filled;  // the rest taken by another file
};

void PrintTo(const NoRoomCase& c, std::ostream* os) { *os << c.name; }

class NoRoomAtFirstStartTest : public StoreInitTest,
                               public ::testing::WithParamInterface<NoRoomCase> {};

TEST_P(NoRoomAtFirstStartTest, LeavesNoFileAndTheNextStartMakesAWholeOne) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a tmpfs";
    const NoRoomCase& c = GetParam();
    ScopedTmpfs persist(path(kPersistDir), c.partitionSize);
    ASSERT_TRUE(persist.ok());
    if (c.filled) {
        ASSERT_NO_FATAL_FAILURE(fillFileSystem(path(kPersistDir)));
    }
    mService->checkUpdate();

    struct stat status;
    EXPECT_NE(lstat(filePath().c_str(), &status), 0) << "a diagnose file was left";
    EXPECT_NE(lstat((filePath() + ".tmp").c_str(), &status), 0) << "a temporary file was left";
    EXPECT_TRUE(sameImage(Bytes(kRawSize, kRawFill), rawBytes()));
    std::vector<CapturedLine> got = lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], notExisted());
    std::string initialize =
        format("createAndInitFile: initialize '%s' failed! ", filePath().c_str());
    EXPECT_EQ(got[1].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(got[1].message.rfind(initialize, 0), 0u) << got[1].message;
    EXPECT_EQ(got[2], errorLine(format("checkUpdate: open '%s' failed! %s", filePath().c_str(),
                                       errnoText(ENOENT).c_str())));

    // A report finds no record to store its count in.
    IssueItem item(5, kT1, true, "lost", 5);
    mService->onIssueCome(&item);
    EXPECT_EQ(readBytes(filePath()).size(), 0u);

    // Room again: the empty file is replaced by a whole one, which then keeps its reports.
    if (c.filled) {
        ASSERT_EQ(unlink(path(std::string(kPersistDir) + "/filler").c_str()), 0);
    }
    ASSERT_TRUE(persist.resize(1024 * 1024));
    mLog.clear();
    mService->checkUpdate();
    expectCreatedZero();
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{abnormal(), versionLine("", "")}));
    IssueItem kept(5, kT2, true, "kept", 1);
    mService->onIssueCome(&kept);
    EXPECT_TRUE(sameRecord(makeRecord({5, kT2, {{kT2, "kept"}}, 1, 1, 0, 0}),
                           imageOf(fileBytes()).records[4]));
}

INSTANTIATE_TEST_SUITE_P(Partitions, NoRoomAtFirstStartTest,
                         ::testing::Values(NoRoomCase{"Tiny", 64 * 1024, false},
                                           NoRoomCase{"ShortOfTheImage", 200 * 1024, false},
                                           NoRoomCase{"Full", 1024 * 1024, true}),
                         android::testing::CaseName());

// A creation interrupted before the new image is in place (a kill -9 of the starting process)
// leaves the file as it was: none, or the previous one.
class InterruptedCreationTest : public StoreInitTest {
protected:
    // Runs |work| in a child that is killed the moment the new image would be renamed into place.
    void runKilledBeforeRename(void (*work)(ZuDiagnoseService*)) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            OsSeam os = realOsSeam();
            os.beforeCreationRename = [] { raise(SIGKILL); };
            const ScopedOsSeam seam(os);
            work(mService.get());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    std::string temporaryPath() const { return filePath() + ".tmp"; }
};

TEST_F(InterruptedCreationTest, FirstStartLeavesNoFileAndTheNextStartCleansUp) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    runKilledBeforeRename([](ZuDiagnoseService* service) { service->checkUpdate(); });
    struct stat status;
    EXPECT_NE(lstat(filePath().c_str(), &status), 0);
    ASSERT_EQ(lstat(temporaryPath().c_str(), &status), 0) << "the child did not get that far";

    mService->checkUpdate();
    EXPECT_NE(lstat(temporaryPath().c_str(), &status), 0);
    expectCreatedZero();
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           infoLine(format("checkUpdate: removed '%s' left by an interrupted "
                                           "creation",
                                           temporaryPath().c_str())),
                           notExisted(), versionLine("", "")}));
}

TEST_F(InterruptedCreationTest, CreationOverAFileKeepsThePreviousOne) {
    DiagImage image{};
    image.records[0] = makeRecord({1, kT1, {{kT1, "kept"}}, 1, 1, 0, 0});
    putOwnedImage(image);
    runKilledBeforeRename([](ZuDiagnoseService* service) { service->createAndInitFile(); });
    EXPECT_TRUE(sameImage(imageBytes(image), fileBytes()));
    EXPECT_TRUE(sameImage(Bytes(kRawSize, kRawFill), rawBytes()));
}

// A leftover of an earlier run of any length, even a whole one, goes at the next start, and
// the file beside it stays as it is.
TEST_F(InterruptedCreationTest, LeftoverBesideAGoodFileIsRemoved) {
    const DiagImage image = putStoredImage("");
    writeBytes(temporaryPath(), Bytes(1000, 0));
    mService->checkUpdate();
    struct stat status;
    EXPECT_NE(lstat(temporaryPath().c_str(), &status), 0);
    EXPECT_TRUE(sameImage(imageBytes(image), fileBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           infoLine(format("checkUpdate: removed '%s' left by an interrupted "
                                           "creation",
                                           temporaryPath().c_str())),
                           versionLine("", "")}));
}

TEST_F(StoreInitTest, RemovalFailureEndsTheStart) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a read-only mount";
    ScopedTmpfs persist(path(kPersistDir), 1024 * 1024);
    ASSERT_TRUE(persist.ok());
    writeBytes(filePath(), Bytes(10, 1));
    ASSERT_TRUE(persist.makeReadOnly());
    mService->checkUpdate();
    EXPECT_TRUE(Bytes(10, 1) == fileBytes());
    EXPECT_TRUE(sameImage(Bytes(kRawSize, kRawFill), rawBytes()));
    EXPECT_EQ(lines(),
              (std::vector<CapturedLine>{
                  abnormal(), errorLine(format("checkUpdate: remove file '%s' failed! %s",
                                               filePath().c_str(), errnoText(EROFS).c_str()))}));
}

TEST_F(StoreInitTest, ReadOnlyPersistPartitionFailsTheReadWriteOpen) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a read-only mount";
    ScopedTmpfs persist(path(kPersistDir), 1024 * 1024);
    ASSERT_TRUE(persist.ok());
    putOwnedImage(DiagImage{});
    // Both repairs are due, and both fail.
    ASSERT_EQ(chmod(filePath().c_str(), 0600), 0);
    ASSERT_EQ(chown(filePath().c_str(), 2000, 2000), 0);
    ASSERT_TRUE(persist.makeReadOnly());
    mService->checkUpdate();
    std::string readOnly = errnoText(EROFS);
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           warnLine(format("checkUpdate: chmod '%s' failed! line 706, %s",
                                           filePath().c_str(), readOnly.c_str())),
                           warnLine(format("checkUpdate: chown '%s' failed! line 711, %s",
                                           filePath().c_str(), readOnly.c_str())),
                           errorLine(format("checkUpdate: open '%s' failed! %s", filePath().c_str(),
                                            readOnly.c_str()))}));
}

// Without the right to hand the file to the system user no file is made; the version check
// then finds none, and the next start tries again. On the host an ordinary
// user plays the system user itself, so the test names the device's system user outright.
TEST_F(StoreInitTest, CreationThatCannotChangeOwnerLeavesNoFile) {
    if (!isRoot() && getuid() == 1000) GTEST_SKIP() << "user 1000 may hand the file to itself";
    setenv("ZUDIAGNOSE_SYSTEM_UID", "1000", 1);
    setenv("ZUDIAGNOSE_SYSTEM_GID", "1000", 1);
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    std::vector<CapturedLine> got;
    if (isRoot()) {
        ASSERT_NO_FATAL_FAILURE(checkUpdateAsOrdinaryUser());
        got = serviceLines(LogCapture::childLines());
    } else {
        mService->checkUpdate();
        got = lines();
    }
    unsetenv("ZUDIAGNOSE_SYSTEM_UID");
    unsetenv("ZUDIAGNOSE_SYSTEM_GID");
    struct stat status;
    EXPECT_NE(lstat(filePath().c_str(), &status), 0);
    EXPECT_NE(lstat((filePath() + ".tmp").c_str(), &status), 0);
    EXPECT_EQ(got, (std::vector<CapturedLine>{
                       notExisted(),
                       warnLine(format("createAndInitFile: chown '%s' failed! line 626, %s",
                                       filePath().c_str(), errnoText(EPERM).c_str())),
                       errorLine(format("checkUpdate: open '%s' failed! %s", filePath().c_str(),
                                        errnoText(ENOENT).c_str()))}));
}

// An ordinary user plays the system user on the host: its start-up creates a whole file that it
// owns itself.
TEST_F(StoreInitTest, OrdinaryUserOwnsTheFileItCreates) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    uid_t user = getuid();
    if (isRoot()) {
        ASSERT_NO_FATAL_FAILURE(checkUpdateAsOrdinaryUser());
        user = kOrdinaryUser;
    } else {
        mService->checkUpdate();
    }
    struct stat status = fileStatus();
    EXPECT_EQ(status.st_size, static_cast<off_t>(kImageSize));
    EXPECT_EQ(status.st_uid, user);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}

}  // namespace
}  // namespace storetest
}  // namespace android
