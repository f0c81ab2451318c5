// The batch store: items merged into the whole image, which goes to the file and whole to the
// raw mirror; batches of mixed types match the same items reported one by one.

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "service/OsSeam.h"
#include "store/StoreTestSupport.h"

namespace android {
namespace storetest {
namespace {

// Runs storeIssues against a diagnose file and a raw partition, then compares the bytes of both
// and the logged lines with what the batch must leave. SetUp stores a known image and remembers
// the partition's bytes; a test edits a copy of mImage into the expected result, and mirrorOf
// turns that into the expected partition. Together the tests fix the order of the steps: the file
// is read, merged and written before the mirror, so a failure on the file leaves the mirror as it
// was, while a failure on the mirror leaves the new file in place.
class BatchStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setField(mImage.header.CurrentVersion, kVersionTextSize, "V1");
        setField(mImage.header.LastVersion, kVersionTextSize, "V0");
        // Type 10 lives at index 9. Its total of 4 is the current count 1 plus 3 from before;
        // later expectations keep that difference of 3.
        mImage.records[9] = makeRecord({10, kT1, {{kT1, "old"}}, 4, 1, 3, 3});
        putImage(mImage);
        mRawBefore = rawBytes();
    }
    // The raw partition with its first 232928 bytes replaced by |image|.
    Bytes mirrorOf(const DiagImage& image) const {
        // Starting from the remembered bytes keeps the part beyond the image in the comparison, so
        // a write past the image's end shows up as a difference.
        Bytes raw = mRawBefore;
        Bytes bytes = imageBytes(image);
        std::copy(bytes.begin(), bytes.end(), raw.begin());
        return raw;
    }

    DiagImage mImage{};
    Bytes mRawBefore;
};

TEST_F(BatchStoreTest, ThreeItemsOfOneTypeApplyInOrder) {
    // The flag chooses between adding the last number to the count (true) and setting the count to
    // it (false); an added -1 lowers it.
    IssueItem items[] = {
        {10, kT1, true, "a", 2}, {10, kT2, false, "b", 20}, {10, kT3, true, "c", -1}};
    mService->storeIssues(items, 3);
    DiagImage expected = mImage;
    // 4 + 2 = 6 (current 3); set 20 (current 20 - 3 = 17); less 1: 19 and 16.
    expected.records[9] =
        makeRecord({10,
                    kT1,
                    {{kT3, std::string("c\0d", 3)}, {kT2, "b"}, {kT1, "a"}, {kT1, "old"}},
                    19,
                    16,
                    3,
                    3});
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(mirrorOf(expected), rawBytes()));
    EXPECT_TRUE(lines().empty());
}

TEST_F(BatchStoreTest, MixedTypesGiveWhatOneByOneGives) {
    IssueItem items[] = {{10, kT1, true, "a", 1},
                         {3, kT2, true, "b", 5},
                         {10, kT3, false, "c", 9},
                         {150, kT3, true, "d", 1},
                         {3, kT3, true, "e", 1}};
    for (IssueItem& item : items) mService->onIssueCome(&item);
    Bytes oneByOne = fileBytes();
    // The batch must start from the same image as the single reports. Without this the items would
    // count twice: record 3 would reach 12 instead of 5 + 1 = 6.
    putImage(mImage);
    mLog.clear();

    mService->storeIssues(items, 5);
    EXPECT_TRUE(sameImage(oneByOne, fileBytes()));
    EXPECT_TRUE(sameImage(mirrorOf(imageOf(oneByOne)), rawBytes()));
    // And record 3 holds only items of type 3.
    EXPECT_TRUE(sameRecord(makeRecord({3, kT2, {{kT3, "e"}, {kT2, "b"}}, 6, 6, 0, 0}),
                           imageOf(fileBytes()).records[2]));
    EXPECT_TRUE(lines().empty());
}

TEST_F(BatchStoreTest, ItemsWithoutRecordAreSkippedWithALine) {
    // Records exist for types 1 to 150, so 0 and 151 are the nearest misses on either side. For
    // the smallest int even type - 1 would overflow.
    IssueItem items[] = {{0, kT1, true, "zero", 1},
                         {10, kT2, true, "ok", 1},
                         {151, kT2, true, "high", 1},
                         {-2147483647 - 1, kT3, true, "min", 1}};
    mService->storeIssues(items, 4);
    DiagImage expected = mImage;
    expected.records[9] = makeRecord({10, kT1, {{kT2, "ok"}, {kT1, "old"}}, 5, 2, 3, 3});
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_TRUE(sameImage(mirrorOf(expected), rawBytes()));
    // The number after "item" is the position in the batch, and the stored item at position 1
    // counts too, hence 0, 2 and 3.
    EXPECT_EQ(lines(),
              (std::vector<CapturedLine>{
                  errorLine("storeIssues: item 0 has type 0, which has no record; skipped"),
                  errorLine("storeIssues: item 2 has type 151, which has no record; skipped"),
                  errorLine("storeIssues: item 3 has type -2147483648, which has no record; "
                            "skipped")}));
}

TEST_F(BatchStoreTest, EmptyBatchCopiesTheImageToTheMirror) {
    // A negative count is handled like 0: the items are not read, yet the image is still copied to
    // the mirror.
    for (int32_t count : {0, -5}) {
        IssueItem item(10, kT1, true, "never looked at", 1);
        mService->storeIssues(count == 0 ? nullptr : &item, count);
        EXPECT_TRUE(sameImage(imageBytes(mImage), fileBytes())) << count;
        EXPECT_TRUE(sameImage(mirrorOf(mImage), rawBytes())) << count;
        // Puts the partition back so that the pass with -5 cannot succeed on the copy made by the
        // pass with 0.
        writeBytes(rawPath(), mRawBefore);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(BatchStoreTest, NullItemsWithACountAreRefused) {
    // A null pointer is accepted with a count of 0, but with a positive count the call stops
    // before the mirror copy.
    mService->storeIssues(nullptr, 2);
    EXPECT_TRUE(sameImage(imageBytes(mImage), fileBytes()));
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(lines(),
              std::vector<CapturedLine>{errorLine("storeIssues: no items given for a count of 2")});
}

TEST_F(BatchStoreTest, MissingFileIsNotCreated) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    IssueItem item(10, kT1, true, "x", 1);
    mService->storeIssues(&item, 1);
    EXPECT_EQ(access(filePath().c_str(), F_OK), -1);
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(lines(), std::vector<CapturedLine>{
                           errorLine(format("storeIssues: open diagnose file %s failed, %s",
                                            filePath().c_str(), errnoText(ENOENT).c_str()))});
}

TEST_F(BatchStoreTest, ShortFileIsAReadFailure) {
    // The store needs the whole image before it merges anything, so 1000 bytes end the call with
    // the file unchanged. The line reports bytes moved because a short read sets no errno.
    writeBytes(filePath(), Bytes(1000, 7));
    IssueItem item(10, kT1, true, "x", 1);
    mService->storeIssues(&item, 1);
    EXPECT_TRUE(Bytes(1000, 7) == fileBytes());
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    EXPECT_EQ(
        lines(),
        std::vector<CapturedLine>{errorLine(format(
            "storeIssues: read '%s' failed, moved 1000 of 232928 bytes", filePath().c_str()))});
}

TEST_F(BatchStoreTest, MissingRawPartitionLeavesTheFileUpdated) {
    ASSERT_EQ(unlink(rawPath().c_str()), 0);
    IssueItem item(10, kT2, true, "x", 1);
    mService->storeIssues(&item, 1);
    DiagImage expected = mImage;
    expected.records[9] =
        makeRecord({10, kT1, {{kT2, std::string("x\0d", 3)}, {kT1, "old"}}, 5, 2, 3, 3});
    // The count goes from 4 to 5 in the file although the mirror cannot be opened; the file's
    // update is not taken back.
    EXPECT_TRUE(sameImage(imageBytes(expected), fileBytes()));
    EXPECT_EQ(lines(), std::vector<CapturedLine>{
                           errorLine(format("storeIssues: open '%s' failed, %s", rawPath().c_str(),
                                            errnoText(ENOENT).c_str()))});
}

// A full persist partition: the file was made sparse, so writing the image back needs space the
// file system no longer has. The mirror is then not touched at all.
TEST_F(BatchStoreTest, FullPersistPartitionFailsTheWriteAndSparesTheMirror) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a tmpfs";
    // 256 KiB is 262144 bytes, more than the image's 232928, so the space must be used up by the
    // next step for the write to fail.
    ScopedTmpfs persist(path(kPersistDir), 256 * 1024);
    ASSERT_TRUE(persist.ok());
    ASSERT_NO_FATAL_FAILURE(makeSparseFileWithNoRoomLeft());

    IssueItem item(10, kT2, true, "x", 1);
    mService->storeIssues(&item, 1);
    EXPECT_TRUE(sameImage(mRawBefore, rawBytes()));
    std::vector<CapturedLine> got = lines();
    ASSERT_EQ(got.size(), 1u);
    // The write either comes up short or finds no space at all.
    std::string prefix = format("storeIssues: write '%s' failed, ", filePath().c_str());
    EXPECT_EQ(got[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(got[0].message.rfind(prefix, 0), 0u) << got[0].message;
}

// A write of the image that comes up short, in the file or in the mirror, puts the old bytes
// back: neither ever holds the first part of the new image before the rest of the old one.
struct ShortImageWrite {
    const char* name;
    int cutCall;  // which write of the image moves only half of it: 1 the file's, 2 the mirror's
};

// Shared with cutImageWrite, a plain function that can carry no state of its own. Both must be set
// before a run, since the count goes on from the last one.
std::atomic<int> gImageWrites{0};
std::atomic<int> gCutImageWrite{0};

ssize_t cutImageWrite(int fd, const void* buffer, size_t size) {
    // The size is tested first, so writes of other sizes are not counted. Comparing for equality
    // cuts a single write; a later one of full size, such as one that puts old bytes back, goes
    // through whole.
    if (size == kImageSize && ++gImageWrites == gCutImageWrite) {
        // Half of the bytes, 116464, really reach the descriptor, so the old image is damaged
        // until the store restores it.
        return realOsSeam().write(fd, buffer, size / 2);
    }
    return realOsSeam().write(fd, buffer, size);
}

TEST_F(BatchStoreTest, ShortImageWritesLeaveTheOldImageWhole) {
    for (const ShortImageWrite& c : {ShortImageWrite{"file", 1}, ShortImageWrite{"mirror", 2}}) {
        SCOPED_TRACE(c.name);
        putImage(mImage);
        // The mirror starts out equal to the old image, so a restored mirror can be told from a
        // half-written one.
        writeBytes(rawPath(), mirrorOf(mImage));
        mLog.clear();
        OsSeam os = realOsSeam();
        os.write = cutImageWrite;
        gImageWrites = 0;
        gCutImageWrite = c.cutCall;
        {
            // The inner block removes the replaced write before the results are checked.
            const ScopedOsSeam seam(os);
            IssueItem item(10, kT2, true, "late", 1);  // in the half that is written
            mService->storeIssues(&item, 1);
        }
        DiagImage stored = mImage;
        // With the file's write cut, the file is back to its old image and the mirror was not
        // reached. With the mirror's write cut, the file keeps the new record (4 + 1 = 5, current
        // 1 + 1 = 2) and only the mirror goes back.
        if (c.cutCall == 2) {
            stored.records[9] = makeRecord({10, kT1, {{kT2, "late"}, {kT1, "old"}}, 5, 2, 3, 3});
        }
        EXPECT_TRUE(sameImage(imageBytes(stored), fileBytes()));
        EXPECT_TRUE(sameImage(mirrorOf(mImage), rawBytes()));
    }
}

TEST_F(BatchStoreTest, FailedMirrorWriteIsLogged) {
    if (!isRoot()) GTEST_SKIP() << "needs root for a tmpfs";
    FullRawPartition full(rawPath());
    ASSERT_TRUE(full.ok());
    // An empty batch is enough to reach the mirror write, since the image is copied even when
    // nothing was merged.
    mService->storeIssues(nullptr, 0);
    EXPECT_EQ(lines(), std::vector<CapturedLine>{
                           errorLine(format("storeIssues: write to raw device '%s' failed, %s",
                                            rawPath().c_str(), errnoText(ENOSPC).c_str()))});
}

}  // namespace
}  // namespace storetest
}  // namespace android
