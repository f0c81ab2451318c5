// The record report: the lines the report child writes for a stored record and for each
// failure, and the child's life: started by readDiagData, ended with status 0, never back in
// the caller's code.

#include <errno.h>
#include <gtest/gtest.h>
#include <inttypes.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "store/RecordReportChild.h"
#include "store/StoreTestSupport.h"
#include "support/CaseName.h"

namespace android {
namespace storetest {
namespace {

// Fixture whose image has two hand-made records, 1 and 150, and zeros between them. Tests build
// the exact expected lines with the helpers below and compare them in order, so changing a format
// string or the order of the log calls in the report fails here.
class RecordReportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setField(mImage.header.CurrentVersion, kVersionTextSize, "V2");
        setField(mImage.header.LastVersion, kVersionTextSize, "V1");
        // The closing 10 is in none of the expected lines: the padding expected for this record is
        // 0.
        mImage.records[0] = makeRecord({1, kT2, {{kT2, "two"}, {kT1, "one"}}, 12, 2, 7, 10});
        mImage.records[149] = makeRecord({150, kT1, {{kT1, ""}}, -1, -1, 0, 0});
        mImage.records[149].mPadding = 99;  // damaged, but shown as it is
        putImage(mImage);
    }

    // This line comes before the file is opened, so it is expected even when the open fails.
    CapturedLine begin(int32_t type) const {
        return infoLine(format("readDiagData: begin read diagnose data, type = %d", type));
    }
    CapturedLine header(const std::string& current, const std::string& last) const {
        return infoLine(format("readDiagData: CurrentVersion = %s, LastVersion = %s",
                               current.c_str(), last.c_str()));
    }
    // Builds one summary line, then one line per history slot.
    static std::vector<CapturedLine> recordLines(
        int32_t type, const std::string& first, int64_t count, int64_t current, int64_t last,
        int64_t padding, std::vector<std::pair<std::string, std::string>> slots) {
        std::vector<CapturedLine> out = {infoLine(format(
            "readDiagData: mType = %d, mFirsttime = %s, mIssueCount = %" PRId64
            ", mCurrentVerCount = %" PRId64 ", mLastVerCount = %" PRId64 ", mPadding = %" PRId64,
            type, first.c_str(), count, current, last, padding))};
        // Unused slots are reported too, as empty texts, so a record with two entries still yields
        // kHistorySlots slot lines.
        slots.resize(kHistorySlots);
        for (const auto& slot : slots) {
            out.push_back(infoLine(format("readDiagData: mTimeArray = %s, mIssueDesc = %s",
                                          slot.first.c_str(), slot.second.c_str())));
        }
        return out;
    }
    // Runs the report in the test's own process, so lines() sees its output; a report started by
    // readDiagData is read with LogCapture::childLines() instead.
    std::vector<CapturedLine> report(int32_t type) {
        reportRecord(mRoot.c_str(), filePath().c_str(), type);
        return lines();
    }
    static std::vector<CapturedLine> join(std::vector<CapturedLine> a,
                                          const std::vector<CapturedLine>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // SetUp has already written this to the file; a test that changes it must call putImage again.
    DiagImage mImage{};
};

TEST_F(RecordReportTest, FirstRecord) {
    EXPECT_EQ(report(1), join({begin(1), header("V2", "V1")},
                              recordLines(1, kT2, 12, 2, 7, 0, {{kT2, "two"}, {kT1, "one"}})));
}

// Record 150 starts at 128 + 149 * 1552 = 231376 and ends at 232928. Its counts of -1 must come
// out signed.
TEST_F(RecordReportTest, LastRecordEndsWithTheFile) {
    EXPECT_EQ(report(150), join({begin(150), header("V2", "V1")},
                                recordLines(150, kT1, -1, -1, 0, 99, {{kT1, ""}})));
}

// The mType shown is the stored one, 0 here, not the requested 77; an all-zero record is no error.
TEST_F(RecordReportTest, NeverWrittenRecordShowsZeros) {
    EXPECT_EQ(report(77),
              join({begin(77), header("V2", "V1")}, recordLines(0, "", 0, 0, 0, 0, {})));
}

// The offset for 151 is 232928, right behind record 150. Seeking there succeeds and the read gets
// no bytes, so the failure comes from the read and carries no errno text.
TEST_F(RecordReportTest, TypePastTheLastFindsNothingToRead) {
    EXPECT_EQ(report(151),
              (std::vector<CapturedLine>{begin(151), header("V2", "V1"),
                                         errorLine("readDiagData: read diagnose file failed")}));
}

struct SeekCase {
    const char* name;
    int32_t type;
    // Decimal text as the log must show it, so an offset cut to 32 bits cannot match.
    const char* offset;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << "type " << c.type; }

class ReportSeekTest : public RecordReportTest, public ::testing::WithParamInterface<SeekCase> {};

// The header is read before the seek, so both versions are still reported. A negative target makes
// lseek fail with EINVAL.
TEST_P(ReportSeekTest, NegativeOffsetIsASeekFailureWithTheWholeOffset) {
    const SeekCase& c = GetParam();
    EXPECT_EQ(report(c.type),
              (std::vector<CapturedLine>{
                  begin(c.type), header("V2", "V1"),
                  errorLine(format("readDiagData: lseek diagnose file '%s' to offset %s failed, %s",
                                   filePath().c_str(), c.offset, errnoText(EINVAL).c_str()))}));
}

// Offsets are 128 + (type - 1) * 1552: type 0 gives 128 - 1552 = -1424, type -1 gives 128 - 3104 =
// -2976.
INSTANTIATE_TEST_SUITE_P(
    Types, ReportSeekTest,
    ::testing::Values(SeekCase{"Zero", 0, "-1424"}, SeekCase{"MinusOne", -1, "-2976"},
                      // 2^32 * -97 + 128: cut to 32 bits, record 1's
                      SeekCase{"TwoToThe28Below", -268435455, "-416611827584"},
                      // 128 + (-2147483648 - 1) * 1552, beyond 32 bits
                      SeekCase{"Smallest", std::numeric_limits<int32_t>::min(), "-3332894623120"}),
    android::testing::CaseName());

// ENOENT also shows that the report does not create the file, whereas a record update leaves an
// empty one behind.
TEST_F(RecordReportTest, MissingFileEndsAfterTheBeginLine) {
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    EXPECT_EQ(report(1),
              (std::vector<CapturedLine>{
                  begin(1), errorLine(format("readDiagData: open diagnose file %s failed, %s",
                                             filePath().c_str(), errnoText(ENOENT).c_str()))}));
}

// 100 bytes are less than the 128 of the header, so no version line is written from the partial
// read.
TEST_F(RecordReportTest, FileShorterThanTheHeader) {
    writeBytes(filePath(), Bytes(100, 'x'));
    EXPECT_EQ(report(1), (std::vector<CapturedLine>{
                             begin(1), errorLine("readDiagData: read diagnose file head failed")}));
}

// Fields without their NUL print their full width and nothing of the next field.
TEST_F(RecordReportTest, TextsWithoutNulStopAtTheirWidth) {
    // Each field gets its own letter, so text running over into a neighbour would show up in the
    // compared line.
    std::string current(64, 'C'), first(20, 'F'), time(20, 'T'), desc(128, 'D');
    memcpy(mImage.header.CurrentVersion, current.data(), 64);
    IssueStorageItem& record = mImage.records[2];
    // This assignment replaces the whole record, so it has to come before the copies that fill the
    // text fields to their last byte.
    record = makeRecord({3, "", {}, 1, 1, 0, 0});
    memcpy(record.mFirsttime, first.data(), 20);
    for (int slot = 0; slot < kHistorySlots; ++slot) {
        memcpy(record.mTimeArray[slot], time.data(), 20);
        memcpy(record.mIssueDesc[slot], desc.data(), 128);
    }
    putImage(mImage);
    EXPECT_EQ(report(3), join({begin(3), header(current, "V1")},
                              recordLines(3, first, 1, 1, 0, 0,
                                          std::vector<std::pair<std::string, std::string>>(
                                              kHistorySlots, {time, desc}))));
}

// Through the remote operation: a child writes the report; the caller gets 0 at once.
TEST_F(RecordReportTest, ChildReportsAndEndsWithStatusZero) {
    setFeature(true);
    // Taken before the call that forks, to tell the two processes apart afterwards.
    pid_t parent = getpid();
    int32_t status = mService->readDiagData(1);
    if (getpid() != parent) _exit(99);  // a child that came back here would say so
    EXPECT_EQ(status, 0);
    int exitStatus = 0;
    // Waiting also makes sure the child has written all its lines before they are read below.
    ASSERT_GT(waitpid(-1, &exitStatus, 0), 0);
    EXPECT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0);
    EXPECT_EQ(serviceLines(LogCapture::childLines()),
              join({begin(1), header("V2", "V1")},
                   recordLines(1, kT2, 12, 2, 7, 0, {{kT2, "two"}, {kT1, "one"}})));
    EXPECT_TRUE(lines().empty());  // the caller itself logs nothing
}

TEST_F(RecordReportTest, FailingChildEndsWithStatusZeroToo) {
    setFeature(true);
    pid_t parent = getpid();
    // ASSERT_GT needs a function returning void; when it fails it leaves only this lambda, not the
    // test.
    auto reap = [] {
        int exitStatus = 0;
        ASSERT_GT(waitpid(-1, &exitStatus, 0), 0);
        EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << exitStatus;
    };
    for (int32_t type : {151, 0}) EXPECT_EQ(mService->readDiagData(type), 0);
    if (getpid() != parent) _exit(99);
    // Both children must have ended before the file is unlinked; one still starting would find no
    // file and write two lines instead of three.
    reap();
    reap();
    ASSERT_EQ(unlink(filePath().c_str()), 0);
    EXPECT_EQ(mService->readDiagData(5), 0);
    if (getpid() != parent) _exit(99);
    reap();
    // Types 151 and 0 each give begin, header and error; the missing file gives begin and error.
    // Only the number is checked, since the first two children run side by side and their lines
    // can mix.
    EXPECT_EQ(LogCapture::childLines().size(), 3u + 3u + 2u);
}

TEST_F(RecordReportTest, SwitchOffStartsNoChild) {
    setFeature(false);
    EXPECT_EQ(mService->readDiagData(1), 0);
    // Cleared so that a leftover value cannot pass for ECHILD. With WNOHANG, a child still running
    // would give 0 and an ended one its pid; -1 with ECHILD means there is no child at all.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(LogCapture::childLines().empty());
    EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace storetest
}  // namespace android
