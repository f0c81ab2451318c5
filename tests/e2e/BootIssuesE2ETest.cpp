// End to end: a simulated reboot with the troubled boot profile, then a start of zudiagnosed.
// The diagnose file is read back with a decoder of its own here (the record of type t at
// 128 + (t - 1) * 1552; type, total and newest description at their byte offsets).

#include <IssueStorageItem.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "Boot.h"
#include "Programs.h"
#include "Provision.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace {

constexpr size_t kTypeAt = 0;          // int32
constexpr size_t kFirstTimeAt = 4;     // 20 bytes
constexpr size_t kNewestTimeAt = 24;   // 20 bytes, slot 0 of ten
constexpr size_t kNewestDescAt = 224;  // 128 bytes, slot 0 of ten
constexpr size_t kTotalAt = 1504;      // int64

struct Record {
    int32_t type;
    int64_t total;
    std::string firstTime;
    std::string newestTime;
    std::string newestDesc;
};

template <typename T>
T readInteger(const std::string& image, size_t at) {
    T value;
    memcpy(&value, image.data() + at, sizeof(value));
    return value;
}

std::string readText(const std::string& image, size_t at, size_t width) {
    const char* start = image.data() + at;
    return std::string(start, strnlen(start, width));
}

Record decode(const std::string& image, int type) {
    const size_t at = static_cast<size_t>(recordOffset(type));
    return {readInteger<int32_t>(image, at + kTypeAt), readInteger<int64_t>(image, at + kTotalAt),
            readText(image, at + kFirstTimeAt, kTimeTextSize),
            readText(image, at + kNewestTimeAt, kTimeTextSize),
            readText(image, at + kNewestDescAt, kDescTextSize)};
}

class BootIssuesE2ETest : public testing::DeviceRootTest {};

TEST_F(BootIssuesE2ETest, TroubledProfileIsStoredInItsOrder) {
    std::string error;
    ASSERT_TRUE(provisionDevice(&error)) << error;
    ASSERT_TRUE(bootDevice({std::string(ZU_PROFILES_DIR) + "/troubled.profile"}, &error)) << error;
    std::unique_ptr<testing::Daemon> daemon = testing::Daemon::start(mRoot);
    ASSERT_NE(daemon, nullptr);
    const std::vector<int> order = {32, 8, 1, 3, 37, 89, 9};
    auto stored = [&] {
        std::vector<int> types;
        for (const std::string& message : testing::logMessages(mRoot)) {
            const std::string prefix = "threadLoop: get issue item...";
            if (message.rfind(prefix, 0) == 0)
                types.push_back(std::stoi(message.substr(prefix.size())));
        }
        return types;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return stored().size() >= order.size(); }));
    int status = 0;
    ASSERT_TRUE(daemon->stop(SIGTERM, std::chrono::seconds(5), &status));
    EXPECT_EQ(stored(), order);

    const std::string image = testing::readFile(path(kDiagFilePath));
    ASSERT_EQ(image.size(), kImageSize);
    const std::map<int, std::pair<int64_t, std::string>> expected = {
        {32, {1, ""}},
        {8, {2, "ISSUE_RESTART_UNKNOWN_REASON"}},
        {1, {4, "ISSUE_TOTAL_RESTART"}},
        {3, {12, "ISSUE_CRASH_MODEM"}},
        {37, {3, "ISSUE_KIRN_FAIL"}},
        {89, {0, "battery_health = Dead\n"}},
        {9, {2, "ISSUE_SUBSYSTEM_ERROR"}},
    };
    for (int type = 1; type <= 150; ++type) {
        Record record = decode(image, type);
        auto want = expected.find(type);
        if (want == expected.end()) {
            EXPECT_EQ(record.type, 0) << "type " << type << " was never reported";
            EXPECT_EQ(record.total, 0) << type;
            continue;
        }
        EXPECT_EQ(record.type, type);
        EXPECT_EQ(record.total, want->second.first) << type;
        EXPECT_EQ(record.newestDesc, want->second.second) << type;
        EXPECT_EQ(record.newestTime.size(), 19u) << type;
        EXPECT_EQ(record.firstTime, record.newestTime) << type;
    }
}

// A fresh root, provisioned once, starts as a flashed device does: with a software version and
// the four counter nodes, so the first start logs none of the "open ... file failed" errors.
TEST_F(BootIssuesE2ETest, FreshlyProvisionedRootStartsClean) {
    const std::string fresh = mRoot + "/fresh";
    setenv("ZUDIAGNOSE_ROOT", fresh.c_str(), 1);
    std::string error;
    ASSERT_TRUE(provisionDevice(&error)) << error;
    std::unique_ptr<testing::Daemon> daemon = testing::Daemon::start(fresh);
    ASSERT_NE(daemon, nullptr);
    // The clean profile's counters read zero: four reports with count 0, stored in this order.
    const std::string last = "threadLoop: get issue item...9";
    ASSERT_TRUE(testing::waitUntil([&] { return testing::countLogMessages(fresh, last) == 1; }));
    int status = 0;
    ASSERT_TRUE(daemon->stop(SIGTERM, std::chrono::seconds(5), &status));
    bool versionSeen = false;
    for (const std::string& message : testing::logMessages(fresh)) {
        EXPECT_EQ(message.find("file failed"), std::string::npos) << message;
        versionSeen |= message.rfind("checkUpdate: current version: ZUI_12.5.301_ST,", 0) == 0;
    }
    EXPECT_TRUE(versionSeen);
}

}  // namespace
}  // namespace android
