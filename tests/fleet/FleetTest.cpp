// zudiagnose-fleet: the same files for the same seed whatever the threads, records that hold
// nothing left as holes, every image valid as verify sees it, and a fleet that looks like one:
// builds with upgrades, the boot-time types on every phone, a long tail of the other types,
// descriptions long and not UTF-8, weeks of times, some mirrors behind their file.

#include <IssueTypes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "../zudiagnose/ExportTestSupport.h"
#include "FleetFiles.h"
#include "FleetPhone.h"
#include "ImageInvariants.h"
#include "ImageText.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

using zufleet::FleetModel;
using zufleet::FleetPhone;

class FleetTest : public DeviceRootTest {};

TEST_F(FleetTest, TheSameSeedWritesTheSameFilesWhateverTheThreads) {
    zufleet::FleetSummary one, four, other;
    std::string error;
    ASSERT_TRUE(zufleet::writeFleet(7, 120, mRoot + "/one", 1, &one, &error)) << error;
    ASSERT_TRUE(zufleet::writeFleet(7, 120, mRoot + "/four", 4, &four, &error)) << error;
    ASSERT_TRUE(zufleet::writeFleet(8, 120, mRoot + "/other", 4, &other, &error)) << error;
    const std::vector<std::string> files = filesBelow(mRoot + "/one");
    ASSERT_EQ(files, filesBelow(mRoot + "/four"));
    // 120 images, the list, and a mirror for some.
    EXPECT_EQ(files.size(), 121u + one.mirrors);
    size_t differ = 0;
    for (const std::string& file : files) {
        if (file == "images.list") continue;
        EXPECT_TRUE(readFile(mRoot + "/one/" + file) == readFile(mRoot + "/four/" + file)) << file;
        if (access((mRoot + "/other/" + file).c_str(), F_OK) == 0) {
            differ += readFile(mRoot + "/one/" + file) != readFile(mRoot + "/other/" + file);
        }
    }
    EXPECT_EQ(one.reports, four.reports);
    EXPECT_GT(differ, 100u) << "another seed, another fleet";
    // The list names each image, and its mirror after a tab, in the phones' order.
    std::string list = readFile(mRoot + "/one/images.list");
    EXPECT_EQ(list.rfind(mRoot + "/one/phone-000001", 0), 0u);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 120);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\t'), int(one.mirrors));
    EXPECT_NE(list.find("/one/phone-000120"), std::string::npos);
}

// Links planted in the fleet's folder (at an image's name, its mirror's and the list's) lead no
// write elsewhere: the writer stops at the first, naming it, and the files they point at stay.
TEST_F(FleetTest, ALinkInTheFolderLeadsNoWriteElsewhere) {
    const std::string fleet = mRoot + "/fleet";
    makeDirs(fleet);
    writeFile(mRoot + "/victim", "kept");
    for (const char* name : {"phone-000001", "phone-000001.reserve2", "images.list"}) {
        ASSERT_EQ(symlink((mRoot + "/victim").c_str(), (fleet + "/" + name).c_str()), 0);
    }
    zufleet::FleetSummary summary;
    std::string error;
    EXPECT_FALSE(zufleet::writeFleet(1, 3, fleet, 1, &summary, &error));
    EXPECT_NE(error.find("cannot write '" + fleet + "/phone-000001'"), std::string::npos) << error;
    EXPECT_EQ(readFile(mRoot + "/victim"), "kept");
    struct stat status;
    ASSERT_EQ(lstat((fleet + "/phone-000001").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// A link planted at the fleet's folder itself is refused, not followed: nothing is made where
// it leads. A folder named by a path with a trailing slash is the folder.
TEST_F(FleetTest, ALinkAtTheFolderIsRefused) {
    makeDirs(mRoot + "/elsewhere");
    ASSERT_EQ(symlink((mRoot + "/elsewhere").c_str(), (mRoot + "/fleet").c_str()), 0);
    zufleet::FleetSummary summary;
    std::string error;
    EXPECT_FALSE(zufleet::writeFleet(1, 3, mRoot + "/fleet", 1, &summary, &error));
    EXPECT_NE(error.find("is a link, which is not followed"), std::string::npos) << error;
    EXPECT_TRUE(filesBelow(mRoot + "/elsewhere").empty());
    ASSERT_TRUE(zufleet::writeFleet(1, 3, mRoot + "/real/", 1, &summary, &error)) << error;
    EXPECT_EQ(filesBelow(mRoot + "/real").size(), 4u + summary.mirrors);
}

TEST_F(FleetTest, RecordsThatHoldNothingAreHoles) {
    zufleet::FleetSummary summary;
    std::string error;
    ASSERT_TRUE(zufleet::writeFleet(1, 50, mRoot, 2, &summary, &error)) << error;
    uint64_t allocated = 0;
    for (int i = 1; i <= 50; ++i) {
        struct stat status;
        ASSERT_EQ(stat(format("%s/phone-%06d", mRoot.c_str(), i).c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 232928);
        allocated += uint64_t(status.st_blocks) * 512;
    }
    // A phone holds some twenty records of 150: far less than half its image on the disk.
    EXPECT_LT(allocated, 50u * 232928 / 2);
}

// Every image keeps the format's invariants, as `verify` checks them; the program says so of a
// phone whose mirror agrees, and names the difference of one that is behind.
TEST_F(FleetTest, EveryImagePassesVerify) {
    const FleetModel model(3);
    auto phone = std::make_unique<FleetPhone>();
    int agreeing = -1, behind = -1;
    for (uint32_t i = 0; i < 400; ++i) {
        model.makePhone(i, phone.get());
        EXPECT_EQ(zudiagnose::checkInvariants(phone->image), std::vector<std::string>{})
            << phone->name;
        EXPECT_EQ(zudiagnose::checkInvariants(phone->mirror), std::vector<std::string>{})
            << phone->name;
        if (phone->hasMirror && !phone->mirrorBehind && agreeing < 0) agreeing = int(i);
        if (phone->mirrorBehind && behind < 0) behind = int(i);
    }
    ASSERT_GE(agreeing, 0);
    ASSERT_GE(behind, 0);
    zufleet::FleetSummary summary;
    std::string error;
    ASSERT_TRUE(zufleet::writeFleet(3, uint32_t(std::max(agreeing, behind) + 1), mRoot, 2, &summary,
                                    &error))
        << error;
    for (int i : {agreeing, behind}) {
        const std::string image = format("%s/phone-%06d", mRoot.c_str(), i + 1);
        ProgramRun run = runProgram({ZUDIAGNOSE_BIN, "verify", image, image + ".reserve2"}, mRoot,
                                    std::chrono::seconds(10));
        EXPECT_EQ(run.exitCode, i == behind ? 1 : 0) << image << ": " << run.out << run.err;
        EXPECT_EQ(run.out.find("differs: ") != std::string::npos, i == behind) << run.out;
        EXPECT_EQ(run.out.find("invariant"), std::string::npos) << run.out;
    }
}

// Over a thousand phones: what a lab's pulls look like.
TEST_F(FleetTest, AThousandPhonesLookLikeAFleet) {
    const FleetModel model(1);
    auto phone = std::make_unique<FleetPhone>();
    std::map<std::string, int> builds;
    std::map<int32_t, int> phonesPerType;
    int upgraded = 0, mirrors = 0, behind = 0, cut = 0, notUtf8 = 0;
    std::string first = "9", last = "0";
    for (uint32_t i = 0; i < 1000; ++i) {
        model.makePhone(i, phone.get());
        const DiagImage& image = phone->image;
        ++builds[zudiagnose::textOf(image.header.CurrentVersion)];
        upgraded += image.header.LastVersion[0] != '\0';
        mirrors += phone->hasMirror;
        behind += phone->mirrorBehind;
        for (int32_t type : {ISSUE_TOTAL_RESTART, ISSUE_CRASH_MODEM, ISSUE_RESTART_UNKNOWN_REASON,
                             ISSUE_SUBSYSTEM_ERROR, ISSUE_KIRN_FAIL, ISSUE_BMS_BATTERY_HEALTH}) {
            EXPECT_EQ(image.records[type - 1].mType, type) << phone->name << " type " << type;
        }
        EXPECT_GE(image.records[ISSUE_TOTAL_RESTART - 1].mIssueCount, 1) << phone->name;
        for (int32_t type = 1; type <= kMaxIssueType; ++type) {
            const IssueStorageItem& record = image.records[type - 1];
            if (record.mType == 0) continue;
            ++phonesPerType[type];
            for (int slot = 0; slot < kHistorySlots; ++slot) {
                const std::string desc = zudiagnose::textOf(record.mIssueDesc[slot]);
                const std::string time = zudiagnose::textOf(record.mTimeArray[slot]);
                cut += desc.size() == kDescTextSize - 1;
                notUtf8 += zudiagnose::toValidUtf8(desc) != desc;
                if (!time.empty()) first = std::min(first, time), last = std::max(last, time);
            }
        }
    }
    EXPECT_GE(builds.size(), 3u);
    for (const auto& [build, phones] : builds) {
        EXPECT_NE(std::find_if(std::begin(zufleet::kFleetBuilds), std::end(zufleet::kFleetBuilds),
                               [&](const char* known) { return build == known; }),
                  std::end(zufleet::kFleetBuilds))
            << build;
    }
    EXPECT_GT(upgraded, 500);
    EXPECT_LT(upgraded, 1000) << "some phones were never upgraded";
    EXPECT_GT(mirrors, 100);
    EXPECT_LT(mirrors, 300);
    EXPECT_GT(behind, 20);
    EXPECT_LT(behind, mirrors);
    EXPECT_GT(cut, 100) << "descriptions longer than a record keeps";
    EXPECT_GT(notUtf8, 100) << "descriptions that are not UTF-8";
    EXPECT_LE(first, "2026-09-02");
    EXPECT_GE(last, "2026-10-20") << "weeks of times";
    // The long tail: of the types that are not boot-time, a few on many phones, most rare.
    std::vector<int> spread;
    for (const auto& [type, phones] : phonesPerType) {
        if (issueTypeName(type) == nullptr) spread.push_back(phones);
    }
    std::sort(spread.rbegin(), spread.rend());
    ASSERT_GE(spread.size(), 100u);
    EXPECT_GT(spread[0], 300) << "the commonest type";
    EXPECT_LT(spread[spread.size() / 2], spread[0] / 10) << "the median type";
}

}  // namespace
}  // namespace testing
}  // namespace android
