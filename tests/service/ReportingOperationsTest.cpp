// The four reporting operations: their log lines, the description cut and the queueing under
// concurrent callers.

#include <android/log.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

#include "ServiceTestSupport.h"
#include "device/Provision.h"
#include "support/CaseName.h"
#include "support/ServiceLogLines.h"

namespace android {
namespace testing {
namespace {

// This fixes only the shape of the time; TimeTextIsTheLocalTimeOfTheCall checks its value.
const std::string kTime = R"(time_now = \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";

// The info line must match infoLine from end to end, so a description with characters special to
// regular expressions would have to be escaped in it.
struct ReportCase {
    const char* name;       // of the case
    const char* operation;  // the name its lines begin with
    std::function<int32_t(ZuDiagnoseService&)> call;
    std::string infoLine;  // regular expression
    bool warns;
};

class ReportingOperationsTest : public ServiceTest,
                                public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportingOperationsTest, LogsTheReportAndQueuesIt) {
    const ReportCase& c = GetParam();
    setFeature(true);
    sp<ZuDiagnoseService> service = start();
    // Start-up logs too, from this thread and from the worker. Clearing only after the worker's
    // first line keeps those lines out of the positions checked below.
    ASSERT_TRUE(waitFor("threadLoop: thread starting..."));
    mLog.clear();

    EXPECT_EQ(c.call(*service), 0);
    std::vector<CapturedLine> lines = mLog.lines();
    // The worker may already have logged the item by now, so the number of lines has only a lower
    // bound. The caller's own lines still have to come first: the report, then the warning.
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_INFO);
    EXPECT_EQ(lines[0].tag, "ZuDiagnoseService");
    EXPECT_TRUE(std::regex_match(lines[0].message, std::regex(c.infoLine))) << lines[0].message;
    const std::string warning = std::string(c.operation) +
                                ": sizeof issue_desc is overflow(>=128 bytes), trim to 128 bytes";
    if (c.warns) {
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], warnLine(warning));
    }
    EXPECT_TRUE(waitFor(gotItem(42)));
    // The warning must come once when the text is too long and not at all otherwise; a text of 127
    // characters still fits.
    EXPECT_EQ(count(warning), c.warns ? 1u : 0u);
}

const std::string k127(127, 'a');
// With its closing NUL this text needs 129 bytes. The last letter differs so that a cut to 127
// characters shows: the "c" goes and only "b"s remain. The info line is expected to carry all 128
// characters, so it shows the text as it was before the cut.
const std::string k128 = std::string(127, 'b') + "c";

INSTANTIATE_TEST_SUITE_P(
    AllOperations, ReportingOperationsTest,
    ::testing::Values(
        ReportCase{"AddIssueCount", "addIssueCount",
                   [](ZuDiagnoseService& s) { return s.addIssueCount(42, -3); },
                   "addIssueCount: type = 42, count = -3, " + kTime, false},
        ReportCase{"SetIssueNumber", "setIssueNumber",
                   [](ZuDiagnoseService& s) { return s.setIssueNumber(42, 0); },
                   "setIssueNumber: type = 42, count = 0, " + kTime, false},
        ReportCase{"WriteDiagData", "writeDiagData",
                   [](ZuDiagnoseService& s) { return s.writeDiagData(42, "modem crash"); },
                   "writeDiagData: type = 42, issue_desc = modem crash, " + kTime, false},
        ReportCase{"WriteDiagDataEmpty", "writeDiagData",
                   [](ZuDiagnoseService& s) { return s.writeDiagData(42, ""); },
                   "writeDiagData: type = 42, issue_desc = , " + kTime, false},
        ReportCase{"WriteDiagData127", "writeDiagData",
                   [](ZuDiagnoseService& s) { return s.writeDiagData(42, k127.c_str()); },
                   "writeDiagData: type = 42, issue_desc = " + k127 + ", " + kTime, false},
        ReportCase{"WriteDiagData128", "writeDiagData",
                   [](ZuDiagnoseService& s) { return s.writeDiagData(42, k128.c_str()); },
                   "writeDiagData: type = 42, issue_desc = " + k128 + ", " + kTime, true},
        ReportCase{"SetDiagData128", "setDiagData",
                   [](ZuDiagnoseService& s) { return s.setDiagData(42, k128.c_str(), 5); },
                   "setDiagData: type = 42, issue_desc = " + k128 + ", " + kTime, true},
        ReportCase{"SetDiagData", "setDiagData",
                   [](ZuDiagnoseService& s) { return s.setDiagData(42, "set", -7); },
                   "setDiagData: type = 42, issue_desc = set, " + kTime, false}),
    android::testing::CaseName());

// What the worker stores from the reports: the description cut to 127 bytes, counts only.
TEST_F(ServiceTest, StoredDescriptionsAreCutTo127Bytes) {
    std::string error;
    ASSERT_TRUE(provisionDevice(&error)) << error;
    sp<ZuDiagnoseService> service = start();
    service->writeDiagData(5, k127.c_str());
    service->writeDiagData(5, k128.c_str());
    service->addIssueCount(5, 4);
    // Three destructor lines for type 5 mean that the worker is done with all three reports, so
    // the file can be read without racing it.
    ASSERT_TRUE(waitFor(destroyed(5), 3));

    std::string image = readFile(path(kDiagFilePath));
    ASSERT_EQ(image.size(), kImageSize);
    IssueStorageItem record;
    // The record is copied out because its bytes in the string need not be aligned for the struct.
    memcpy(&record, image.data() + recordOffset(5), sizeof(record));
    // Each writeDiagData adds one and addIssueCount adds its argument: 1 + 1 + 4 = 6.
    EXPECT_EQ(record.mIssueCount, 6);
    // The newest report sits in slot 0, so the slots run against the order of the calls: the
    // count, the cut text, then the 127-character text.
    EXPECT_EQ(std::string(record.mIssueDesc[0]), "") << "a count-only report has no text";
    EXPECT_EQ(std::string(record.mIssueDesc[1]), k128.substr(0, 127));
    EXPECT_EQ(std::string(record.mIssueDesc[2]), k127);
}

TEST_F(ServiceTest, TypesWithoutARecordAreQueuedUnchanged) {
    setFeature(true);
    sp<ZuDiagnoseService> service = start();
    // The call accepts any of these numbers and returns 0. Waiting for each item's destructor line
    // shows that the worker gets through it and goes on to the next.
    for (int type : {0, -1, 151, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(service->addIssueCount(type, 1), 0);
        EXPECT_TRUE(waitFor(destroyed(type))) << type;
    }
}

// A zone where it is now about six in the evening, so that the hour on a 12-hour clock differs
// from the right one at whatever time the test runs.
std::string eveningZone() {
    // Adding 24 keeps the difference from going negative. At 03 UTC the offset is 15 and the local
    // hour 18; at 20 UTC it is (18 - 20 + 24) % 24 = 22, which gives 18 on the next day.
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    // POSIX counts the offset westwards: "EVE-8" is eight hours ahead of UTC.
    return "EVE-" + std::to_string((18 - utc.tm_hour + 24) % 24);
}

TEST_F(ServiceTest, TimeTextIsTheLocalTimeOfTheCall) {
    setenv("TZ", eveningZone().c_str(), 1);
    // localtime_r need not look at TZ by itself, so the new zone is loaded explicitly.
    tzset();
    sp<ZuDiagnoseService> service = start();
    char text[24];
    // The filler makes a write beyond the 19 characters and their NUL visible at text[20].
    memset(text, 'x', sizeof(text));
    time_t before = time(nullptr);
    service->getSystemTime(text);
    time_t after = time(nullptr);
    EXPECT_EQ(text[19], '\0');
    EXPECT_EQ(text[20], 'x') << "exactly 20 bytes are written";
    bool matched = false;
    // The clock may tick during the call, so the text may match any second from before to after.
    for (time_t second = before; second <= after; ++second) {
        struct tm local;
        localtime_r(&second, &local);
        EXPECT_GE(local.tm_hour, 13) << "the clock of the test is past noon";
        char expected[20];
        strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S", &local);
        matched = matched || std::string(text) == expected;
    }
    EXPECT_TRUE(matched) << text;
}

TEST_F(ServiceTest, ConcurrentReportersLoseAndDuplicateNothing) {
    setFeature(true);
    sp<ZuDiagnoseService> service = start();
    constexpr int kThreads = 8;
    constexpr int kReports = 250;
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kReports; ++i) {
                // The text carries the caller and its running number, such as "3/17", so the log
                // alone shows a lost, repeated or swapped report.
                std::string desc = std::to_string(t) + "/" + std::to_string(i);
                EXPECT_EQ(service->writeDiagData(t, desc.c_str()), 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Waiting for 250 destroyed items of each type makes the log complete before it is read.
    for (int t = 1; t <= kThreads; ++t) ASSERT_TRUE(waitFor(destroyed(t), kReports)) << t;

    // Each caller's reports were accepted in its own order, and the worker took exactly one
    // item per accepted report, in acceptance order.
    std::map<int, int> nextOf;
    std::vector<int> accepted, taken;
    const std::regex report(R"(writeDiagData: type = (\d+), issue_desc = (\d+)/(\d+), .*)");
    std::smatch m;
    for (const std::string& line : mLog.messages()) {
        if (std::regex_match(line, m, report)) {
            int t = std::stoi(m[1]);
            // A new map entry starts at 0, so each caller's numbers must run 0, 1, 2 and so on
            // without a gap.
            EXPECT_EQ(std::stoi(m[3]), nextOf[t]++) << line;
            accepted.push_back(t);
        } else if (line.rfind("threadLoop: get issue item...", 0) == 0) {
            // The prefix is 29 characters long; the type follows it directly.
            taken.push_back(std::stoi(line.substr(29)));
        }
    }
    EXPECT_EQ(accepted.size(), size_t{kThreads * kReports});
    // This compares order as well as number. It holds only if logging a report and queueing it are
    // one step for other callers; otherwise two threads could log in one order and queue in the
    // other. Items queued by start-up would appear in taken alone, so start-up must have nothing
    // to report on this root.
    EXPECT_EQ(taken, accepted);
}

}  // namespace
}  // namespace testing
}  // namespace android
