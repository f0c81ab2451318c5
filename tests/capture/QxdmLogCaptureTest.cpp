// saveQxdmLog and its finishing sequence: every property write, wait and log line in order,
// driven by a manual clock for the capture timer and scripted answers of the copy services.

#include <errno.h>
#include <sys/wait.h>
#include <zuhost/PropertyStore.h>

#include "QxdmTestSupport.h"
#include "capture/CaptureTimer.h"
#include "capture/QxdmLogType.h"

namespace android {
namespace testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kCapture = seconds(30);

TEST_F(QxdmCaptureTest, OneRequestMakesOneWholeCapture) {
    sp<ZuDiagnoseService> service = startService();
    EXPECT_EQ(service->saveQxdmLog(12, "MASK"), 0);
    EXPECT_EQ(timeline(), startLines(12, "MASK"));
    EXPECT_TRUE(captureTimer().pending());
    EXPECT_EQ(stored("persist.sys.qxdm"), "yes");
    EXPECT_EQ(stored("vendor.zudiagnose.qxdm.mask"), "MASK");

    advanceTimer(kCapture);
    ASSERT_TRUE(waitForSequences(1));
    EXPECT_EQ(timeline(), concat(startLines(12, "MASK"), finishLines("12")));
    EXPECT_EQ(stored("persist.sys.qxdm"), "no");
    EXPECT_EQ(stored("vendor.copy.qxdm.log"), "12");
    EXPECT_FALSE(captureTimer().pending());
}

TEST_F(QxdmCaptureTest, SwitchOffDoesNothing) {
    sp<ZuDiagnoseService> service = startService();
    setFeature(false);
    EXPECT_EQ(service->saveQxdmLog(12, "MASK"), 0);
    EXPECT_TRUE(timeline().empty());
    EXPECT_EQ(stored("persist.sys.qxdm"), "<unset>");
    EXPECT_FALSE(captureTimer().pending());
}

// Only the exact value "yes" means a capture is running.
struct FlagCase {
    const char* name;
    const char* value;  // null: unset
    bool running;
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class QxdmRunningFlagTest : public QxdmCaptureTest,
                            public ::testing::WithParamInterface<FlagCase> {};

TEST_P(QxdmRunningFlagTest, OnlyExactYesMeansRunning) {
    const FlagCase& c = GetParam();
    sp<ZuDiagnoseService> service = startService();
    if (c.value != nullptr) {
        ASSERT_EQ(hostprops::setProperty("persist.sys.qxdm", c.value), hostprops::SetResult::Ok);
    }
    EXPECT_EQ(service->saveQxdmLog(7, "M"), 0);
    if (c.running) {
        const std::vector<CapturedLine> start = startLines(7, "M");
        EXPECT_EQ(
            timeline(),
            concat({start.begin(), start.begin() + 3},
                   {warnLine("saveQxdmLog: type = 7, qxdm log is running, return directly")}));
        EXPECT_FALSE(captureTimer().pending());
    } else {
        EXPECT_EQ(timeline(), startLines(7, "M"));
        EXPECT_TRUE(captureTimer().pending());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, QxdmRunningFlagTest,
    ::testing::Values(FlagCase{"Unset", nullptr, false}, FlagCase{"No", "no", false},
                      FlagCase{"Empty", "", false}, FlagCase{"Yes", "yes", true},
                      FlagCase{"UpperCase", "YES", false}, FlagCase{"TrailingSpace", "yes ", false},
                      FlagCase{"One", "1", false}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(QxdmCaptureTest, RunningCaptureRefusesButMovesTheTypesWindow) {
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(service->saveQxdmLog(12, "FIRST"), 0);
    mLog.clear();

    // A minute later the admission lets it pass; the running capture refuses it.
    advanceRealtime(seconds(61));
    EXPECT_EQ(service->saveQxdmLog(12, "SECOND"), 0);
    EXPECT_EQ(timeline(),
              (std::vector<CapturedLine>{
                  infoLine("saveQxdmLog: trying to catch qxdm log for type = 12"),
                  infoLine("saveQxdmLog: statfs f_bavail = 1048576, f_bfree = 1048576, "
                           "free_fs_bytes = 4294967296"),
                  warnLine("saveQxdmLog: type = 12, qxdm log is running, return directly")}));
    EXPECT_EQ(stored("vendor.zudiagnose.qxdm.mask"), "FIRST");

    // The refused request restarted the window: 30 s later is too frequent again.
    mLog.clear();
    advanceRealtime(seconds(30));
    EXPECT_EQ(service->saveQxdmLog(12, "THIRD"), 0);
    EXPECT_TRUE(mLog.contains(
        "saveQxdmLog: type = 12 catch qxdm log too frequently, interval time = 30000(< 60000 "
        "ms), don't save qxdm log"));

    // gQxdmLogType still holds the first capture's type.
    advanceTimer(kCapture);
    ASSERT_TRUE(waitForSequences(1));
    EXPECT_TRUE(mLog.contains("timer_func: catch qxdm log for type = 12 successfully"));
}

TEST_F(QxdmCaptureTest, AdmissionRefusalsWriteNothing) {
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(service->saveQxdmLog(3, "M"), 0);
    hostprops::setProperty("persist.sys.qxdm", "no");
    mLog.clear();
    advanceRealtime(seconds(1));
    EXPECT_EQ(service->saveQxdmLog(3, "M"), 0);  // too frequent

    mOs.queryFileSystem = [](const char*, struct statfs*) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(service->saveQxdmLog(4, "M"), -1);
    for (const CapturedLine& line : timeline()) EXPECT_NE(line.tag, kPropTag) << line.message;
}

// saveDiagLog and saveQxdmLog for one type, in either order: each operation is measured against
// its own map of request times only, so the second operation's first request is its first
// time, and its next request a second later is measured from that one.
struct BothLogsCase {
    const char* name;
    bool qxdmFirst;
};
void PrintTo(const BothLogsCase& c, std::ostream* os) { *os << c.name; }

class QxdmAndDiagLogTest : public QxdmCaptureTest,
                           public ::testing::WithParamInterface<BothLogsCase> {};

TEST_P(QxdmAndDiagLogTest, EachOperationHasItsOwnTimes) {
    sp<ZuDiagnoseService> service = startService();
    const bool qxdmFirst = GetParam().qxdmFirst;
    auto saveQxdm = [&] { EXPECT_EQ(service->saveQxdmLog(12, "M"), 0); };
    auto saveDiag = [&] { EXPECT_EQ(service->saveDiagLog(12), 0); };
    qxdmFirst ? saveQxdm() : saveDiag();
    hostprops::setProperty("persist.sys.qxdm", "no");
    mLog.clear();
    advanceRealtime(seconds(1));
    qxdmFirst ? saveDiag() : saveQxdm();
    EXPECT_TRUE(mLog.contains(qxdmFirst
                                  ? "saveDiagLog: type = 12 is the first time to save log"
                                  : "saveQxdmLog: type = 12 is the first time to save qxdm log"));
    hostprops::setProperty("persist.sys.qxdm", "no");
    mLog.clear();
    advanceRealtime(seconds(1));
    qxdmFirst ? saveDiag() : saveQxdm();
    EXPECT_TRUE(mLog.contains(
        qxdmFirst ? "saveDiagLog: issue 12 happens too frequently, interval time = 1000(< 60000 "
                    "ms), don't save log"
                  : "saveQxdmLog: type = 12 catch qxdm log too frequently, interval time = "
                    "1000(< 60000 ms), don't save qxdm log"));
    // The capture child of saveDiagLog (which finds no /data here) is reaped.
    int status = 0;
    EXPECT_GT(waitpid(-1, &status, 0), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, QxdmAndDiagLogTest,
                         ::testing::Values(BothLogsCase{"DiagThenQxdm", false},
                                           BothLogsCase{"QxdmThenDiag", true}),
                         [](const ::testing::TestParamInfo<BothLogsCase>& info) {
                             return std::string(info.param.name);
                         });

// gQxdmLogType holds the type's decimal text cut to 7 characters, which is what the second
// copy receives and the closing line shows.
struct TypeCase {
    const char* name;
    int32_t type;
    const char* text;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class QxdmTypeTextTest : public QxdmCaptureTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(QxdmTypeTextTest, HandsOverTheCutText) {
    const TypeCase& c = GetParam();
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(service->saveQxdmLog(c.type, "M"), 0);
    EXPECT_STREQ(gQxdmLogType, c.text);
    advanceTimer(kCapture);
    ASSERT_TRUE(waitForSequences(1));
    EXPECT_EQ(timeline(), concat(startLines(c.type, "M"), finishLines(c.text)));
}

INSTANTIATE_TEST_SUITE_P(
    Types, QxdmTypeTextTest,
    ::testing::Values(TypeCase{"Zero", 0, "0"}, TypeCase{"AboveRecords", 151, "151"},
                      TypeCase{"SevenDigits", 1234567, "1234567"},
                      TypeCase{"EightDigits", 12345678, "1234567"},
                      TypeCase{"Largest", 2147483647, "2147483"}, TypeCase{"Negative", -5, "-5"},
                      TypeCase{"Smallest", -2147483647 - 1, "-214748"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST_F(QxdmCaptureTest, EmptyAndMissingMaskAreWrittenEmpty) {
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(hostprops::setProperty("vendor.zudiagnose.qxdm.mask", "OLD"),
              hostprops::SetResult::Ok);
    EXPECT_EQ(service->saveQxdmLog(1, ""), 0);
    EXPECT_EQ(timeline(), startLines(1, ""));
    EXPECT_EQ(stored("vendor.zudiagnose.qxdm.mask"), "");

    hostprops::setProperty("persist.sys.qxdm", "no");
    mLog.clear();
    EXPECT_EQ(service->saveQxdmLog(2, nullptr), 0);
    EXPECT_EQ(timeline(), startLines(2, ""));
}

// The copy services' answers decide only which lines are logged; every step still runs.
struct CopyCase {
    const char* name;
    Answer first;
    Answer second;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class QxdmCopyAnswerTest : public QxdmCaptureTest,
                           public ::testing::WithParamInterface<CopyCase> {};

TEST_P(QxdmCopyAnswerTest, EveryStepRunsWhateverTheCopiesAnswer) {
    const CopyCase& c = GetParam();
    answer(c.first, c.second);
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(service->saveQxdmLog(12, "MASK"), 0);
    advanceTimer(kCapture);
    ASSERT_TRUE(waitForSequences(1));
    EXPECT_EQ(timeline(), concat(startLines(12, "MASK"), finishLines("12", c.first == Answer::Done,
                                                                     c.second == Answer::Done)));
    EXPECT_EQ(stored("persist.sys.qxdm"), "no");
    // The service never writes the first copy's "0" itself.
    EXPECT_EQ(stored("persist.vendor.qxdm.copylog"), c.first == Answer::Done ? "0" : "1");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QxdmCopyAnswerTest,
    ::testing::Values(CopyCase{"BothAnswer", Answer::Done, Answer::Done},
                      CopyCase{"FirstSilent", Answer::Silent, Answer::Done},
                      CopyCase{"SecondSilent", Answer::Done, Answer::Silent},
                      CopyCase{"NeitherAnswers", Answer::Silent, Answer::Silent}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST_F(QxdmCaptureTest, FailedArmingStillStartsTheLogger) {
    static int attempts;
    attempts = 0;
    mOs.startThread = [](pthread_t*, void* (*)(void*), void*) {
        ++attempts;
        return EAGAIN;
    };
    sp<ZuDiagnoseService> service = startService();
    EXPECT_EQ(service->saveQxdmLog(12, "MASK"), 0);
    if (attempts == 0) {
        GTEST_SKIP() << "the capture timer's thread already runs in this process; this case "
                        "needs a process of its own (as ctest gives it)";
    }
    EXPECT_EQ(timeline(), startLines(12, "MASK", true, false));
    EXPECT_FALSE(captureTimer().pending());
    EXPECT_EQ(stored("persist.sys.qxdm"), "yes");
}

TEST_F(QxdmCaptureTest, ReArmingDropsThePendingExpiry) {
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(service->saveQxdmLog(5, "A"), 0);
    // Another component clears the flag, so the next request starts a capture of its own.
    hostprops::setProperty("persist.sys.qxdm", "no");
    advanceTimer(seconds(10));
    advanceRealtime(seconds(10));
    ASSERT_EQ(service->saveQxdmLog(6, "B"), 0);

    // The first request's 30 s pass without an expiry; the second's bring one.
    advanceTimer(seconds(20));
    EXPECT_TRUE(captureTimer().pending());
    advanceTimer(seconds(10));
    ASSERT_TRUE(waitForSequences(1));
    EXPECT_FALSE(captureTimer().pending());
    EXPECT_EQ(timeline(), concat(concat(startLines(5, "A"), startLines(6, "B")), finishLines("6")));
}

TEST_F(QxdmCaptureTest, RequestDuringFinishingIsRefused) {
    answer(Answer::Gated, Answer::Done);
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(service->saveQxdmLog(12, "MASK"), 0);
    advanceTimer(kCapture);
    ASSERT_TRUE(waitForGate());

    // Finishing still reads "yes": the request is turned away and nothing is re-armed.
    advanceRealtime(seconds(61));
    EXPECT_EQ(service->saveQxdmLog(13, "OTHER"), 0);
    EXPECT_TRUE(mLog.contains("saveQxdmLog: type = 13, qxdm log is running, return directly"));
    EXPECT_FALSE(captureTimer().pending());

    openGate();
    ASSERT_TRUE(waitForSequences(1));
    EXPECT_TRUE(mLog.contains("timer_func: catch qxdm log for type = 12 successfully"));
    EXPECT_EQ(stored("persist.sys.qxdm"), "no");
}

// A capture started while an earlier sequence finishes (the flag cleared by someone else): the
// running sequence hands over the later type; the later expiry waits for it to end.
TEST_F(QxdmCaptureTest, LaterCaptureDuringFinishingWaitsForTheSequence) {
    answer(Answer::Gated, Answer::Done);
    sp<ZuDiagnoseService> service = startService();
    ASSERT_EQ(service->saveQxdmLog(12, "MASK"), 0);
    advanceTimer(kCapture);
    ASSERT_TRUE(waitForGate());

    hostprops::setProperty("persist.sys.qxdm", "no");
    ASSERT_EQ(service->saveQxdmLog(13, "LATER"), 0);
    EXPECT_TRUE(captureTimer().pending());
    // The later expiry falls due while the first sequence still waits.
    advanceTimer(kCapture);
    EXPECT_TRUE(captureTimer().running());

    answer(Answer::Done, Answer::Done);
    openGate();
    ASSERT_TRUE(waitForSequences(2));
    std::vector<CapturedLine> first = finishLines("13");
    // The first sequence's wait began before the later request came.
    std::vector<CapturedLine> expected =
        concat(startLines(12, "MASK"), {first.begin(), first.begin() + 5});
    expected = concat(expected, startLines(13, "LATER"));
    expected = concat(expected, {first.begin() + 5, first.end()});
    expected = concat(expected, finishLines("13"));
    EXPECT_EQ(timeline(), expected);
}

}  // namespace
}  // namespace testing
}  // namespace android
