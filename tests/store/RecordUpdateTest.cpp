// The record update (onIssueCome with the mirror write) and the batch store, checked on every
// byte of the diagnose file and of the raw partition, and on the exact error lines.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <inttypes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "store/StoreTestSupport.h"
#include "support/CaseName.h"

namespace android {
namespace storetest {
namespace {

class RecordUpdateTest : public StoreTest {
protected:
    // An image with one earlier report in record 5, so a write to the wrong place shows.
    void SetUp() override {
        StoreTest::SetUp();
        mImage.records[4] = makeRecord({5, kT1, {{kT1, "earlier"}}, 1, 1, 0, 0});
        setField(mImage.header.CurrentVersion, kVersionTextSize, "V1");
        putImage(mImage);
        mRawBefore = rawBytes();
    }

    void report(int32_t type, const char* time, bool accumulate, const char* desc, int32_t count) {
        IssueItem item(type, time, accumulate, desc, count);
        mService->onIssueCome(&item);
    }

    // The raw partition as it was, with the record of |type| of |image| written over it.
    Bytes mirrorWithRecord(const DiagImage& image, int32_t type) const {
        Bytes raw = mRawBefore;
        Bytes record = recordBytes(imageBytes(image), type);
        std::copy(record.begin(), record.end(), raw.begin() + recordOffset(type));
        return raw;
    }

    DiagImage mImage{};
    Bytes mRawBefore;
};

struct TypeCase {
    const char* name;
    int32_t type;
};

class FirstReportTest : public RecordUpdateTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(FirstReportTest, WritesOneRecordToFileAndSameBytesToMirror) {
    int32_t type = GetParam().type;
    report(type, kT2, true, "first", 1);

    DiagImage expected = mImage;
    expected.records[type - 1] = makeRecord({type, kT2, {{kT2, "first"}}, 1, 1, 0, 0});
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    // The mirror receives only the one record, at the same offset.
    EXPECT_TRUE(sameImage(mirrorWithRecord(expected, type), rawBytes()));
    EXPECT_TRUE(lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Types, FirstReportTest,
                         ::testing::Values(TypeCase{"First", 1}, TypeCase{"Second", 2},
                                           TypeCase{"LastButOne", 149}, TypeCase{"Last", 150}),
                         android::testing::CaseName());

TEST_F(RecordUpdateTest, SecondReportKeepsFirsttimeAndShifts) {
    report(5, kT2, true, "second", 2);
    DiagImage expected = mImage;
    expected.records[4] = makeRecord({5, kT1, {{kT2, "second"}, {kT1, "earlier"}}, 3, 3, 0, 0});
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(mirrorWithRecord(expected, 5), rawBytes()));
}

TEST_F(RecordUpdateTest, ElevenReportsKeepTheLatestTen) {
    for (int n = 1; n <= 11; ++n) {
        std::string time = format("2026-12-23 11:00:%02d", n);
        report(7, time.c_str(), n % 2 == 0, ("d" + std::to_string(n)).c_str(), n);
    }
    // Reports alternate setting (odd n) and adding (even n): the last is a setting of 11.
    RecordValues values{7, "2026-12-23 11:00:01", {}, 11, 11, 0, 0};
    for (int n = 11; n >= 2; --n) {
        values.slots.push_back({format("2026-12-23 11:00:%02d", n), "d" + std::to_string(n)});
    }
    DiagImage expected = mImage;
    expected.records[6] = makeRecord(values);
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
}

struct NoRecordCase {
    const char* name;
    int32_t type;
    bool seekFails;  // otherwise the read finds nothing
};

void PrintTo(const NoRecordCase& c, std::ostream* os) { *os << "type " << c.type; }

class NoRecordTest : public RecordUpdateTest, public ::testing::WithParamInterface<NoRecordCase> {};

TEST_P(NoRecordTest, WritesNothingAndLogsWhy) {
    const NoRecordCase& c = GetParam();
    Bytes before = fileBytes();
    report(c.type, kT2, true, "x", 1);
    EXPECT_TRUE(sameImage(before, fileBytes()));
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    int64_t offset = 128 + (static_cast<int64_t>(c.type) - 1) * 1552;
    std::string message =
        c.seekFails ? format("onIssueCome: lseek device '%s' to offset %" PRId64 " failed, %s",
                             filePath().c_str(), offset, errnoText(EINVAL).c_str())
                    : format("onIssueCome: read diagnose file %s failed, type = %d",
                             filePath().c_str(), c.type);
    EXPECT_EQ(lines(), std::vector<CapturedLine>{errorLine(message)});
}

// -268435455 and 268435457 lie 2^28 types below and above type 1: their offsets differ from record
// 1's by a multiple of 2^32, so a seek cut to a 32-bit off_t would land on record 1.
INSTANTIATE_TEST_SUITE_P(
    Types, NoRecordTest,
    ::testing::Values(NoRecordCase{"Zero", 0, true}, NoRecordCase{"MinusOne", -1, true},
                      NoRecordCase{"TwoToThe28Below", -268435455, true},
                      NoRecordCase{"TwoToThe28Above", 268435457, false},
                      NoRecordCase{"Smallest", std::numeric_limits<int32_t>::min(), true},
                      NoRecordCase{"JustAbove", 151, false},
                      NoRecordCase{"Largest", std::numeric_limits<int32_t>::max(), false}),
    android::testing::CaseName());

// A file that grew past the image must not let a type without a record write past the image,
// nor a far type land, cut to 32 bits, on another record of the mirror.
TEST_F(RecordUpdateTest, LongerFileGivesNoRecordToTypesOutsideTheImage) {
    Bytes longer = fileBytes();
    longer.resize(kImageSize + 2 * kRecordSize, 0x5A);
    writeBytes(filePath(), longer);
    report(151, kT2, true, "x", 1);
    report(152, kT2, true, "y", 1);
    EXPECT_TRUE(longer == fileBytes());
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{
                           errorLine(format("onIssueCome: read diagnose file %s failed, type = 151",
                                            filePath().c_str())),
                           errorLine(format("onIssueCome: read diagnose file %s failed, type = 152",
                                            filePath().c_str()))}));
}

TEST_F(RecordUpdateTest, MissingFileIsCreatedEmptyAndMirrorUntouched) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    report(3, kT2, true, "x", 1);
    struct stat status;
    ASSERT_EQ(stat(filePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(lines(),
              std::vector<CapturedLine>{errorLine(format(
                  "onIssueCome: read diagnose file %s failed, type = 3", filePath().c_str()))});
}

TEST_F(RecordUpdateTest, MissingPersistDirectoryIsAnOpenFailure) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    ASSERT_EQ(rmdir(path(kPersistDir).c_str()), 0);
    report(3, kT2, true, "x", 1);
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(lines(), std::vector<CapturedLine>{
                           errorLine(format("onIssueCome: open diagnose file %s failed, %s",
                                            filePath().c_str(), errnoText(ENOENT).c_str()))});
}

TEST_F(RecordUpdateTest, MissingRawPartitionStillUpdatesFile) {
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    report(5, kT2, true, "x", 1);
    report(5, kT3, true, "y", 1);
    DiagImage expected = mImage;
    expected.records[4] = makeRecord(
        {5, kT1, {{kT3, std::string("y\0rlier", 7)}, {kT2, "x"}, {kT1, "earlier"}}, 3, 3, 0, 0});
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    CapturedLine unable = errorLine(format("writeDiagDataToRaw: Unable to open %s, %s",
                                           rawPath().c_str(), errnoText(ENOENT).c_str()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{unable, unable}));
    EXPECT_EQ(access(rawPath().c_str(), F_OK), -1);  // never created
}

// Opens |path| for writing as the service would, for the error text to expect.
int openErrno(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    return errno;
}

TEST_F(RecordUpdateTest, ReadOnlyRawPartitionStillUpdatesFile) {
    // Root passes mode checks, so it gets a read-only file system instead.
    std::unique_ptr<ScopedTmpfs> readOnly;
    if (isRoot()) {
        readOnly = std::make_unique<ScopedTmpfs>(path(kRawDir), 2 * kRawSize);
        ASSERT_TRUE(readOnly->ok());
        writeBytes(rawPath(), mRawBefore);
        ASSERT_TRUE(readOnly->makeReadOnly());
    } else {
        ASSERT_EQ(chmod(rawPath().c_str(), 0444), 0);
    }
    int error = openErrno(rawPath());
    ASSERT_NE(error, 0);
    report(5, kT2, true, "x", 1);
    DiagImage expected = mImage;
    // Slot 0 is rewritten in place, behind the new NUL the old text stays.
    expected.records[4] =
        makeRecord({5, kT1, {{kT2, std::string("x\0rlier", 7)}, {kT1, "earlier"}}, 2, 2, 0, 0});
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(lines(), std::vector<CapturedLine>{
                           errorLine(format("writeDiagDataToRaw: Unable to open %s, %s",
                                            rawPath().c_str(), errnoText(error).c_str()))});
}

// A raw partition too small for the image: the record across its end is written short (and
// its old bytes put back), the one past its end cannot even be sought to.
TEST_F(RecordUpdateTest, TooSmallLoopDeviceGivesShortWriteAndFailedSeek) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a loop device";
    constexpr size_t kLoopSize = 100352;  // ends inside the record of type 65
    ScopedLoopDevice loop(path("/loop-backing"), kLoopSize);
    if (!loop.ok()) GTEST_SKIP() << "no loop device available";
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    ASSERT_EQ(symlink(loop.device().c_str(), rawPath().c_str()), 0);

    report(64, kT2, true, "fits", 1);
    report(65, kT2, true, "across", 1);
    report(66, kT2, true, "beyond", 1);

    DiagImage expected = mImage;
    expected.records[63] = makeRecord({64, kT2, {{kT2, "fits"}}, 1, 1, 0, 0});
    expected.records[64] = makeRecord({65, kT2, {{kT2, "across"}}, 1, 1, 0, 0});
    expected.records[65] = makeRecord({66, kT2, {{kT2, "beyond"}}, 1, 1, 0, 0});
    Bytes image = imageBytes(expected);
    EXPECT_TRUE(sameImage(image, fileBytes()));
    Bytes loopBytes = readBytes(loop.device());
    ASSERT_EQ(loopBytes.size(), kLoopSize);
    // Record 64 fits; the short write of record 65 is undone, so its old bytes stay.
    Bytes expectedLoop(kLoopSize, 0);
    size_t offset = static_cast<size_t>(recordOffset(64));
    std::copy(image.begin() + offset, image.begin() + offset + kRecordSize,
              expectedLoop.begin() + offset);
    EXPECT_TRUE(expectedLoop == loopBytes);
    EXPECT_EQ(lines(),
              (std::vector<CapturedLine>{
                  errorLine(format("writeDiagDataToRaw: write to raw device '%s' failed, moved "
                                   "896 of 1552 bytes",
                                   rawPath().c_str())),
                  errorLine(format("writeDiagDataToRaw: lseek raw device '%s' to offset 101008 "
                                   "failed, %s",
                                   rawPath().c_str(), errnoText(EINVAL).c_str()))}));
}

// A full persist partition: the file was made sparse, so rewriting a record needs space the
// file system no longer has. The mirror is then not written.
TEST_F(RecordUpdateTest, FullPersistPartitionFailsTheWriteAndSparesTheMirror) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a tmpfs";
    ScopedTmpfs persist(path(kPersistDir), 256 * 1024);
    ASSERT_TRUE(persist.ok());
    ASSERT_NO_FATAL_FAILURE(makeSparseFileWithNoRoomLeft());

    report(5, kT2, true, "x", 1);
    EXPECT_TRUE(sameImage(Bytes(kImageSize, 0), fileBytes()));
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(lines(),
              std::vector<CapturedLine>{errorLine(format(
                  "onIssueCome: write diagnose file %s failed, type = 5", filePath().c_str()))});
}

class WriteToRawTest : public RecordUpdateTest {};

// Only a regular file or a block device is the raw partition; the by-name link to it is
// followed, but a FIFO never blocks the update and a character device is never written.
TEST_F(WriteToRawTest, FileOfAnotherKindIsRefused) {
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", rawPath().c_str()), 0);
    IssueStorageItem record = makeRecord({});
    EXPECT_EQ(mService->writeDiagDataToRaw(&record, 0), -1);
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    ASSERT_EQ(mkfifo(rawPath().c_str(), 0600), 0);
    EXPECT_EQ(mService->writeDiagDataToRaw(&record, 0), -1);
    CapturedLine refused = errorLine(format("writeDiagDataToRaw: Unable to open %s, %s",
                                            rawPath().c_str(), errnoText(ENOTBLK).c_str()));
    EXPECT_EQ(lines(), (std::vector<CapturedLine>{refused, refused}));
}

TEST_F(WriteToRawTest, WritesTheRecordAtTheOffset) {
    IssueStorageItem record = makeRecord({2, kT1, {{kT1, "r"}}, 4, 4, 0, 0});
    EXPECT_EQ(mService->writeDiagDataToRaw(&record, 1000), 0);
    Bytes raw = mRawBefore;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    std::copy(bytes, bytes + kRecordSize, raw.begin() + 1000);
    EXPECT_TRUE(raw == rawBytes());
    EXPECT_TRUE(lines().empty());
}

TEST_F(WriteToRawTest, NegativeOffsetFailsTheSeek) {
    IssueStorageItem record = makeRecord({});
    EXPECT_EQ(mService->writeDiagDataToRaw(&record, -1424), -1);
    EXPECT_TRUE(mRawBefore == rawBytes());
    EXPECT_EQ(lines(), std::vector<CapturedLine>{errorLine(
                           format("writeDiagDataToRaw: lseek raw device '%s' to offset -1424 "
                                  "failed, %s",
                                  rawPath().c_str(), errnoText(EINVAL).c_str()))});
}

TEST_F(WriteToRawTest, FailedWriteIsMinusOne) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a tmpfs";
    FullRawPartition full(rawPath());
    ASSERT_TRUE(full.ok());
    IssueStorageItem record = makeRecord({});
    EXPECT_EQ(mService->writeDiagDataToRaw(&record, 0), -1);
    EXPECT_EQ(lines(), std::vector<CapturedLine>{errorLine(
                           format("writeDiagDataToRaw: write to raw device '%s' failed, %s",
                                  rawPath().c_str(), errnoText(ENOSPC).c_str()))});
}

}  // namespace
}  // namespace storetest
}  // namespace android
