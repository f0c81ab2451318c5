// zudiagnose verify --repair: the raw mirror brought back in step with the diagnose file, only
// the stretches that differ written, the file never, and nothing done while a daemon serves.

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "ImageCommands.h"
#include "store/StoreTestSupport.h"

namespace android {
namespace storetest {
namespace {

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

CommandRun verify(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = zudiagnose::runVerify(args, out, err);
    return {status, out.str(), err.str()};
}

class MirrorRepairTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setField(mImage.header.CurrentVersion, kVersionTextSize, "V2");
        mImage.records[2] = makeRecord({3, kT2, {{kT2, "modem"}}, 12, 2, 7, 10});
        mImage.records[149] = makeRecord({150, kT1, {{kT1, "last"}}, 1, 1, 0, 0});
        putImage(mImage);
        putRawImage(mImage);
    }
    std::string summary(size_t written) const {
        return "repair: " + std::to_string(written) + " of 151 stretches written to '" + rawPath() +
               "'\n";
    }
    std::string agreed() const {
        return "verify: '" + filePath() + "' and '" + rawPath() +
               "' agree and the image keeps the format\n";
    }
    DiagImage mImage{};
};

TEST_F(MirrorRepairTest, ZeroedMirrorIsMendedAndTheBytesBeyondItKept) {
    putRawImage(DiagImage{});
    ASSERT_EQ(verify({}).status, 1);
    Bytes file = fileBytes();
    CommandRun run = verify({"--repair"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "repair: header written to the mirror\n"
              "repair: record 3 (ISSUE_CRASH_MODEM) written to the mirror\n"
              "repair: record 150 written to the mirror\n" +
                  summary(3) + agreed());
    EXPECT_TRUE(sameImage(file, rawImageBytes()));
    Bytes raw = rawBytes();
    ASSERT_EQ(raw.size(), kRawSize);
    for (size_t i = kImageSize; i < raw.size(); ++i) ASSERT_EQ(raw[i], kRawFill) << i;
    EXPECT_EQ(fileBytes(), file);
}

// Only the record that differs is written: a byte planted in a record that agrees (changed
// behind the repair's back in the same bytes) would show any extra write.
TEST_F(MirrorRepairTest, OnlyTheDifferingRecordIsWritten) {
    DiagImage mirror = mImage;
    mirror.records[2].mIssueCount = 11;
    putRawImage(mirror);
    CommandRun run = verify({"--repair"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "repair: record 3 (ISSUE_CRASH_MODEM) written to the mirror\n" + summary(1) +
                           agreed());
    EXPECT_TRUE(sameImage(fileBytes(), rawImageBytes()));
}

// A mirror in step needs no write, on a partition larger than the image and on one of exactly
// its 232928 bytes, whose last record ends at the partition's end.
class MirrorInStepTest : public MirrorRepairTest, public ::testing::WithParamInterface<off_t> {};

TEST_P(MirrorInStepTest, NeedsNoWrite) {
    ASSERT_EQ(truncate(rawPath().c_str(), GetParam()), 0) << strerror(errno);
    struct stat before;
    ASSERT_EQ(stat(rawPath().c_str(), &before), 0);
    CommandRun run = verify({"--repair"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, summary(0) + agreed());
    struct stat after;
    ASSERT_EQ(stat(rawPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_size, GetParam());
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(PartitionSizes, MirrorInStepTest,
                         ::testing::Values(off_t{1 << 20}, off_t{232928}),
                         [](const ::testing::TestParamInfo<off_t>& info) {
                             return "Of" + std::to_string(info.param) + "Bytes";
                         });

// The file is the truth even when it is the one that lost data: the mirror follows it.
TEST_F(MirrorRepairTest, NeverWritesTheFile) {
    putImage(DiagImage{});
    Bytes zeroFile = fileBytes();
    ASSERT_EQ(chmod(filePath().c_str(), 0444), 0);
    CommandRun run = verify({"--repair"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileBytes(), zeroFile);
    EXPECT_TRUE(sameImage(zeroFile, rawImageBytes()));
}

TEST_F(MirrorRepairTest, FollowsTheByNameLinkToThePartition) {
    std::string target = path("/dev/block/sda9");
    ASSERT_EQ(rename(rawPath().c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), rawPath().c_str()), 0);
    putRawImage(DiagImage{});
    CommandRun run = verify({"--repair"});
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes partition = readBytes(target);
    partition.resize(kImageSize);
    EXPECT_TRUE(sameImage(fileBytes(), partition));
}

// The root's file is read as dump reads it: a link in its place is refused, the mirror left.
TEST_F(MirrorRepairTest, RefusesALinkForTheDiagnoseFile) {
    std::string elsewhere = path("/elsewhere");
    ASSERT_EQ(rename(filePath().c_str(), elsewhere.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), filePath().c_str()), 0);
    putRawImage(DiagImage{});
    Bytes raw = rawBytes();
    CommandRun run = verify({"--repair"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot open '" + filePath() + "'"), std::string::npos) << run.err;
    EXPECT_EQ(rawBytes(), raw);
}

// A live socket at R/dev/socket/zudiagnose is a daemon whose worker writes the mirror too.
TEST_F(MirrorRepairTest, RefusedWhileADaemonServesTheRoot) {
    testing::makeDirs(path("/dev/socket"));
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string socketPath = path("/dev/socket/zudiagnose");
    // The test roots are short enough for sun_path.
    ASSERT_LT(socketPath.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    putRawImage(DiagImage{});
    Bytes raw = rawBytes();
    CommandRun run = verify({"--repair"});
    close(listener);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zudiagnose: verify: --repair refused: a daemon serves " + mRoot +
                           "/dev/socket/zudiagnose and writes the mirror itself; stop it first\n");
    EXPECT_EQ(rawBytes(), raw);
    // A socket nobody listens on any more is no daemon.
    EXPECT_EQ(verify({"--repair"}).status, 0);
}

TEST_F(MirrorRepairTest, TakesNoPaths) {
    CommandRun run = verify({"--repair", filePath()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "zudiagnose: verify: --repair mends the root's own raw partition and takes no "
              "IMAGE or MIRROR (see zudiagnose verify --help)\n");
}

}  // namespace
}  // namespace storetest
}  // namespace android
