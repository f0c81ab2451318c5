// The capture admission: the space check, the per-type minute window and its messages, driven
// through the clock and file-system seam in nanoseconds around every boundary.

#include <android/log.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture/CaptureAdmission.h"
#include "service/OsSeam.h"
#include "support/DeviceRootTest.h"
#include "support/ServiceLogLines.h"

namespace android {
namespace {

using testing::DeviceRootTest;
using testing::format;
using testing::infoLine;
using testing::warnLine;

// The fake clock counts nanoseconds, while the admission compares and logs whole milliseconds.
constexpr int64_t kSecond = 1000000000LL;
constexpr int64_t kT0 = 1700000000LL * kSecond;  // an ordinary realtime reading
constexpr uint64_t k4GiB = 4294967296ULL;

// What the faked statfs answers for one request.
struct FileSystem {
    int error;  // 0: the query succeeds
    uint64_t bsize;
    uint64_t bavail;
    uint64_t bfree;
};
// f_bfree is 24 blocks above f_bavail, so a log line that swapped the two would not match.
constexpr FileSystem kRoomy = {0, 4096, 1048576, 1048600};  // exactly 2^32 bytes available

// Globals because the seam holds plain function pointers, which cannot carry a fixture. They have
// to be set before an admitCapture that uses the fakes.
int64_t gNow;
FileSystem gFileSystem;
std::string gQueriedPath;

int64_t fakeNow() { return gNow; }

// Keeps the contract of statfs(2): -1 with errno set, or 0 with the structure filled. Fields the
// table does not give are zero.
int fakeQuery(const char* path, struct statfs* out) {
    gQueriedPath = path;
    if (gFileSystem.error != 0) {
        errno = gFileSystem.error;
        return -1;
    }
    memset(out, 0, sizeof(*out));
    out->f_bsize = gFileSystem.bsize;
    out->f_bavail = gFileSystem.bavail;
    out->f_bfree = gFileSystem.bfree;
    return 0;
}

bool isQxdm(const std::string& op) { return op == "saveQxdmLog"; }

// The line expected after a query that succeeds, whether or not the space is enough. The product
// is taken in 64 bits: 4096 * 1048576 = 4294967296.
CapturedLine spaceLine(const std::string& op, const FileSystem& fs) {
    return infoLine(format("%s: statfs f_bavail = %llu, f_bfree = %llu, free_fs_bytes = %llu",
                           op.c_str(), (unsigned long long)fs.bavail, (unsigned long long)fs.bfree,
                           (unsigned long long)(fs.bsize * fs.bavail)));
}
// Expected when the type has no entry in the operation's map yet; a later admitted request logs
// the space line alone.
CapturedLine firstTime(const std::string& op, int32_t type) {
    return infoLine(
        isQxdm(op) ? format("%s: type = %d is the first time to save qxdm log", op.c_str(), type)
                   : format("%s: type = %d is the first time to save log", op.c_str(), type));
}
// ms is the time since the type's entry, signed because the clock may have been set back.
CapturedLine tooFrequent(const std::string& op, int32_t type, long long ms) {
    return warnLine(isQxdm(op)
                        ? format("%s: type = %d catch qxdm log too frequently, interval time = "
                                 "%lld(< 60000 ms), don't save qxdm log",
                                 op.c_str(), type, ms)
                        : format("%s: issue %d happens too frequently, interval time = %lld(< "
                                 "60000 ms), don't save log",
                                 op.c_str(), type, ms));
}
CapturedLine lowSpace(const std::string& op) {
    return warnLine(isQxdm(op)
                        ? format("%s: data's available space is less than 4 GB, not allow to save "
                                 "qxdm Log",
                                 op.c_str())
                        : format("%s: data's available space is less than 4 GB, not allow to save "
                                 "Diag Log",
                                 op.c_str()));
}
// The 20 is fixed text here: admitCapture is told just whether there is room, not how many
// children there are.
CapturedLine noRoom(const std::string& op, int32_t type) {
    return warnLine(format("%s: type = %d, 20 capture children still run or wait, don't save log",
                           op.c_str(), type));
}
CapturedLine statfsFailed(const std::string& op, int error) {
    return warnLine(format("%s: can't statfs /data: %s", op.c_str(), strerror(error)));
}

// Differs from both refusal statuses: 0 when the minute window refuses, -1 when the free space,
// the query or the lack of room for a child does.
constexpr int kAdmitted = 1;  // expected outcome; otherwise the refusal status (0 or -1)

// One call of admitCapture with the clock and file system it sees. lines is the whole log of that
// call in order, so an extra line fails as much as a missing one.
struct Request {
    std::string op;
    int32_t type;
    int64_t now;
    FileSystem fs;
    int outcome;
    std::vector<CapturedLine> lines;
    bool roomForChild = true;
};

// The requests run in order on the same maps, so the outcome of one depends on those before it.
struct Case {
    const char* name;
    std::vector<Request> requests;
};

const std::string kDiag = "saveDiagLog";
const std::string kQxdm = "saveQxdmLog";
// One byte below the limit; blocks of one byte let the boundary be tested to the byte.
constexpr FileSystem kShort = {0, 1, 4294967295ULL, 4294967295ULL};
// Exactly 2^32 bytes is enough, since the refusal is for less than that.
constexpr FileSystem kExact = {0, 1, 4294967296ULL, 4294967296ULL};
constexpr FileSystem kPages = {0, 4096, 1048575, 1048575};  // one page short of 2^32
// Arithmetic cut to 32 bits would see no space at all here, and the f_bfree of 0 shows that
// f_bavail decides.
constexpr FileSystem kWide = {0, 2, 4294967296ULL, 0};      // 2^33: low 32 bits all zero
constexpr FileSystem kMissing = {ENOENT, 0, 0, 0};
constexpr FileSystem kDenied = {EACCES, 0, 0, 0};

// The rows pin down the window rule. The interval since the type's entry is cut toward zero to
// whole milliseconds: 999999 ns and -999999 ns both give 0, which is admitted. Intervals of 1 to
// 59999 and negative ones are refused with 0; 60000 and more are admitted. A window refusal still
// moves the entry, so requests at 0, 30 and 70 s give 30000 and 40000. A refusal with -1 leaves
// it: with an entry at 2 s and no room at 62 s, the request at 63 s counts 61 s and is admitted.
std::vector<Case> cases() {
    return {
        {"FirstRequest",
         {{kDiag, 12, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 12)}}}},
        {"RefusedRequestMovesTheWindow",
         {{kDiag, 12, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 12)}},
          {kDiag,
           12,
           kT0 + 30 * kSecond,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 12, 30000)}},
          {kDiag,
           12,
           kT0 + 70 * kSecond,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 12, 40000)}}}},
        {"MinuteBoundary",
         {{kDiag, 7, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 7)}},
          {kDiag, 7, kT0 + 60 * kSecond, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}},
          {kDiag, 7, kT0 + 125 * kSecond, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}},
          {kDiag,
           7,
           kT0 + 185 * kSecond - 1,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 7, 59999)}}}},
        {"BelowOneMillisecondCountsAsZero",
         {{kDiag, 7, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 7)}},
          {kDiag, 7, kT0 + 999999, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}},
          {kDiag, 7, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}},
          {kDiag,
           7,
           kT0 + 1000000,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 7, 1)}},
          {kDiag, 7, kT0, kRoomy, 0, {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 7, -1)}}}},
        {"ClockSetBack",
         {{kDiag, 3, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 3)}},
          {kDiag,
           3,
           kT0 - 5 * kSecond,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 3, -5000)}},
          {kDiag, 3, kT0 + 55 * kSecond, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}}}},
        {"FreeSpaceBoundary",
         {{kDiag, 1, kT0, kShort, -1, {spaceLine(kDiag, kShort), lowSpace(kDiag)}},
          {kDiag, 1, kT0, kPages, -1, {spaceLine(kDiag, kPages), lowSpace(kDiag)}},
          {kDiag, 1, kT0, kExact, kAdmitted, {spaceLine(kDiag, kExact), firstTime(kDiag, 1)}},
          {kDiag, 2, kT0, kWide, kAdmitted, {spaceLine(kDiag, kWide), firstTime(kDiag, 2)}}}},
        {"SpaceRefusalLeavesTheWindow",
         {{kDiag, 5, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 5)}},
          {kDiag, 5, kT0 + 30 * kSecond, kShort, -1, {spaceLine(kDiag, kShort), lowSpace(kDiag)}},
          {kDiag, 5, kT0 + 61 * kSecond, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}}}},
        {"FailingQueryLeavesTheWindow",
         {{kDiag, 5, kT0, kMissing, -1, {statfsFailed(kDiag, ENOENT)}},
          {kDiag,
           5,
           kT0 + 1 * kSecond,
           kRoomy,
           kAdmitted,
           {spaceLine(kDiag, kRoomy), firstTime(kDiag, 5)}},
          {kDiag, 5, kT0 + 30 * kSecond, kDenied, -1, {statfsFailed(kDiag, EACCES)}},
          {kDiag, 5, kT0 + 61 * kSecond, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}}}},
        {"QxdmWording",
         {{kQxdm, 9, kT0, kShort, -1, {spaceLine(kQxdm, kShort), lowSpace(kQxdm)}},
          {kQxdm, 9, kT0, kDenied, -1, {statfsFailed(kQxdm, EACCES)}},
          {kQxdm, 9, kT0, kRoomy, kAdmitted, {spaceLine(kQxdm, kRoomy), firstTime(kQxdm, 9)}},
          {kQxdm,
           9,
           kT0 + 59 * kSecond,
           kRoomy,
           0,
           {spaceLine(kQxdm, kRoomy), tooFrequent(kQxdm, 9, 59000)}}}},
        // Without room for a child, a request the window would admit is refused with -1 before
        // its type's entry is added or moved; one the window refuses is refused so, as ever.
        {"NoRoomForAChild",
         {{kDiag, 4, kT0, kRoomy, -1, {spaceLine(kDiag, kRoomy), noRoom(kDiag, 4)}, false},
          {kDiag,
           4,
           kT0 + kSecond,
           kRoomy,
           kAdmitted,
           {spaceLine(kDiag, kRoomy), firstTime(kDiag, 4)}},
          {kDiag,
           4,
           kT0 + 2 * kSecond,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 4, 1000)},
           false},
          {kDiag,
           4,
           kT0 + 62 * kSecond,
           kRoomy,
           -1,
           {spaceLine(kDiag, kRoomy), noRoom(kDiag, 4)},
           false},
          {kDiag, 4, kT0 + 63 * kSecond, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy)}}}},
        {"TypesOutsideTheFileAreTrackedToo",
         {{kDiag, 0, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 0)}},
          {kDiag,
           -5,
           kT0 + kSecond,
           kRoomy,
           kAdmitted,
           {spaceLine(kDiag, kRoomy), firstTime(kDiag, -5)}},
          {kDiag,
           INT32_MIN,
           kT0 + 2 * kSecond,
           kRoomy,
           kAdmitted,
           {spaceLine(kDiag, kRoomy), firstTime(kDiag, INT32_MIN)}},
          {kDiag,
           0,
           kT0 + 3 * kSecond,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 0, 3000)}},
          {kDiag,
           -5,
           kT0 + 4 * kSecond,
           kRoomy,
           0,
           {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, -5, 3000)}}}},
    };
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Case. Without it
// a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CaptureAdmissionTest : public DeviceRootTest, public ::testing::WithParamInterface<Case> {
protected:
    // Starts from the real seam and replaces two entries, so whatever else the seam offers keeps
    // its real behaviour.
    static OsSeam fakeOs() {
        OsSeam os = realOsSeam();
        os.realtimeNow = &fakeNow;
        os.queryFileSystem = &fakeQuery;
        return os;
    }
    // The admission's clock and the free space of /data are the table's.
    OsSeam mOs = fakeOs();
    // Declared after mOs, which it is built from and which must outlive it. The tests with the
    // real query change mOs after this point and count on the override seeing the change.
    ScopedOsSeam mOsOverride{mOs};

    // Runs |request| against |times| and checks its outcome and exactly the lines it logged.
    void run(const Request& request, std::map<int32_t, int64_t>& times, size_t index) {
        SCOPED_TRACE(::testing::Message() << "request " << index << " (" << request.op << ", type "
                                          << request.type << ")");
        gNow = request.now;
        gFileSystem = request.fs;
        // Drops what earlier requests logged, since the comparison below is with the complete log.
        mLog.clear();
        // A value that is neither 0 nor -1, so a status written for an admitted request would
        // show.
        int32_t status = 12345;
        bool admitted =
            admitCapture(request.op.c_str(), times, request.type, request.roomForChild, &status);
        if (request.outcome == kAdmitted) {
            EXPECT_TRUE(admitted);
            EXPECT_EQ(status, 12345) << "an admitted request sets no status";
        } else {
            EXPECT_FALSE(admitted);
            EXPECT_EQ(status, request.outcome);
        }
        EXPECT_EQ(mLog.lines(), request.lines);
        // The query has to go to /data below the test's own device root, not to the /data of the
        // machine.
        EXPECT_EQ(gQueriedPath, mRoot + "/data");
    }
};

TEST_P(CaptureAdmissionTest, Sequence) {
    std::map<int32_t, int64_t> diagTimes;
    std::map<int32_t, int64_t> qxdmTimes;
    const std::vector<Request>& requests = GetParam().requests;
    for (size_t i = 0; i < requests.size(); ++i) {
        // Each operation gets the map that belongs to it, and the maps live for the whole case so
        // that entries carry over from request to request.
        run(requests[i], requests[i].op == kQxdm ? qxdmTimes : diagTimes, i);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureAdmissionTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold no spaces or punctuation.
                             return std::string(info.param.name);
                         });

// Each operation has its own map: one operation's requests neither admit nor refuse the other's.
TEST_F(CaptureAdmissionTest, TheTwoMapsAreIndependent) {
    std::map<int32_t, int64_t> diagTimes;
    std::map<int32_t, int64_t> qxdmTimes;
    run({kDiag, 4, kT0, kRoomy, kAdmitted, {spaceLine(kDiag, kRoomy), firstTime(kDiag, 4)}},
        diagTimes, 0);
    // Type 4 was recorded one second earlier by the other operation, yet here it still counts as a
    // first time.
    run({kQxdm,
         4,
         kT0 + kSecond,
         kRoomy,
         kAdmitted,
         {spaceLine(kQxdm, kRoomy), firstTime(kQxdm, 4)}},
        qxdmTimes, 1);
    // The interval is 2000 ms, counted from this operation's own entry at kT0. In a shared map the
    // request at one second would have made it 1000.
    run({kDiag,
         4,
         kT0 + 2 * kSecond,
         kRoomy,
         0,
         {spaceLine(kDiag, kRoomy), tooFrequent(kDiag, 4, 2000)}},
        diagTimes, 2);
    run({kQxdm,
         4,
         kT0 + 3 * kSecond,
         kRoomy,
         0,
         {spaceLine(kQxdm, kRoomy), tooFrequent(kQxdm, 4, 2000)}},
        qxdmTimes, 3);
    // And in the other order.
    run({kQxdm, 6, kT0, kRoomy, kAdmitted, {spaceLine(kQxdm, kRoomy), firstTime(kQxdm, 6)}},
        qxdmTimes, 4);
    // saveQxdmLog has just recorded type 6, which must not turn this request into a refusal.
    run({kDiag,
         6,
         kT0 + kSecond,
         kRoomy,
         kAdmitted,
         {spaceLine(kDiag, kRoomy), firstTime(kDiag, 6)}},
        diagTimes, 5);
}

// The real statfs(2) against the device root: a root without a data directory fails the query.
// Up to 256 types every entry stays; beyond them the entries whose minute has passed are dropped,
// which admits nothing the window would refuse: a type inside its minute is still refused.
TEST_F(CaptureAdmissionTest, BeyondTwoHundredFiftySixTypesPassedWindowsAreDropped) {
    gFileSystem = kRoomy;
    std::map<int32_t, int64_t> times;
    int32_t status = 0;
    // All calls share one map and have room for a child. With ample space set above, the window
    // alone decides.
    auto admit = [&](int32_t type, int64_t now) {
        gNow = now;
        return admitCapture("saveDiagLog", times, type, true, &status);
    };
    for (int32_t type = 1; type <= 256; ++type) ASSERT_TRUE(admit(type, kT0));
    // The first 256 entries are exactly 60 s old and so have passed, but the map does not hold
    // more than 256 yet, so they stay and this one makes 257.
    ASSERT_TRUE(admit(1000, kT0 + 60 * kSecond));
    EXPECT_EQ(times.size(), 257u) << "256 types are kept whole";
    // Now 257 entries are found. The 256 from kT0 are 90 s old and go; type 1000 is 30 s old and
    // stays, and type 1001 joins it.
    ASSERT_TRUE(admit(1001, kT0 + 90 * kSecond));
    EXPECT_EQ(times.size(), 2u) << "only 1000 and 1001 are inside their minute";
    // Adds 300 types to the two present. Once past 256 the map is searched for passed entries, but
    // the oldest is 40 s old, so it grows to 302: the number is no hard limit.
    for (int32_t type = 2000; type < 2300; ++type) ASSERT_TRUE(admit(type, kT0 + 100 * kSecond));
    EXPECT_EQ(times.size(), 302u);
    // Type 1000 was recorded at 60 s, so the interval is 50 s. The refusal moves its entry to 110
    // s, which matters for the last step.
    EXPECT_FALSE(admit(1000, kT0 + 110 * kSecond)) << "an entry inside its minute was dropped";
    EXPECT_EQ(status, 0);
    // Type 1000 is now exactly 60 s old, counted from the refused request, type 1001 is 80 s and
    // the 300 others are 70 s old. All of them go and type 5 is left alone in the map.
    EXPECT_TRUE(admit(5, kT0 + 170 * kSecond));
    EXPECT_EQ(times.size(), 1u) << "every other minute has passed";
}

TEST_F(CaptureAdmissionTest, RealQueryOfMissingData) {
    // Only the query becomes real. The device root has no data directory at this point, so statfs
    // fails with ENOENT.
    mOs.queryFileSystem = realOsSeam().queryFileSystem;
    std::map<int32_t, int64_t> times;
    int32_t status = 1;
    EXPECT_FALSE(admitCapture("saveDiagLog", times, 1, true, &status));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(mLog.lines(), std::vector<CapturedLine>({statfsFailed(kDiag, ENOENT)}));
    // A failed query must not record the type, or the next request would be measured against a
    // capture that never took place.
    EXPECT_TRUE(times.empty());
}

// A real 4 GiB tmpfs at R/data: admitted while empty, refused once one page is in use.
TEST_F(CaptureAdmissionTest, RealTmpfsOfExactlyFourGiB) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs at R/data needs root";
    mOs.queryFileSystem = realOsSeam().queryFileSystem;
    const std::string data = path("/data");
    testing::makeDirs(data);
    // size=4g gives 1048576 pages of 4096 bytes, the exact limit, all of them available while the
    // file system is empty.
    ASSERT_EQ(mount("tmpfs", data.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4g"), 0)
        << strerror(errno);
    // Detaches the mount on every way out, including a failed ASSERT, which returns early. It is
    // declared after the mount has succeeded, so there is something to detach.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{data};

    std::map<int32_t, int64_t> times;
    int32_t status = 1;
    gNow = kT0;
    EXPECT_TRUE(admitCapture("saveDiagLog", times, 1, true, &status));
    // The block size and counts assume pages of 4096 bytes, as tmpfs reports its usage in pages.
    const FileSystem empty = {0, 4096, k4GiB / 4096, k4GiB / 4096};
    EXPECT_EQ(mLog.lines(),
              std::vector<CapturedLine>({spaceLine(kDiag, empty), firstTime(kDiag, 1)}));

    // One page in use leaves 1048575 * 4096 = 4294963200 bytes, 4096 short of the limit.
    testing::writeFile(data + "/page", std::string(4096, 'x'));
    mLog.clear();
    // More than a minute after the first request, so the window would admit this one and the -1
    // can come from the space check alone.
    gNow = kT0 + 61 * kSecond;
    EXPECT_FALSE(admitCapture("saveDiagLog", times, 1, true, &status));
    EXPECT_EQ(status, -1);
    const FileSystem onePageUsed = {0, 4096, k4GiB / 4096 - 1, k4GiB / 4096 - 1};
    EXPECT_EQ(mLog.lines(),
              std::vector<CapturedLine>({spaceLine(kDiag, onePageUsed), lowSpace(kDiag)}));
}

}  // namespace
}  // namespace android
