// The merge rule of one report into its record, in memory: counts, first occurrence and the
// history shift, checked on all 1552 bytes of the record.

#include <gtest/gtest.h>
#include <stdint.h>

#include <limits>
#include <string>

#include "store/StoreTestSupport.h"

namespace android {
namespace storetest {
namespace {

// Runs reports through modifyIssue and compares the whole resulting record with an expected one.
// Each table case gives the record before, the report and the record after; makeRecord builds both
// records, so a stray change outside the expected fields shows too. The history test feeds eleven
// reports to one record, so each merge starts from the result of the one before.
constexpr const char* kT0 = "2026-12-22 08:00:00";
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// With accumulate set, count is added to the total and to the current version's count; otherwise
// count becomes the new total and the current count is that total less the last one.
struct ItemSpec {
    int32_t type;
    const char* time;
    bool accumulate;
    std::string desc;
    int32_t count;
};

struct MergeCase {
    const char* name;
    RecordValues before;
    ItemSpec item;
    RecordValues after;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class RecordMergeTest : public StoreTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(RecordMergeTest, MergesIntoTheRecordByteForByte) {
    const MergeCase& c = GetParam();
    IssueStorageItem record = makeRecord(c.before);
    IssueItem item(c.item.type, c.item.time, c.item.accumulate, c.item.desc.c_str(), c.item.count);
    mService->modifyIssue(&record, &item);
    EXPECT_TRUE(sameRecord(makeRecord(c.after), record));
    EXPECT_TRUE(lines().empty());
}

// Must stay ahead of kMergeCases, which copies them while it is initialized in order of
// definition. kTwenty and kFull128 fill a 20-byte time and a 128-byte description completely,
// leaving no room for a NUL.
const std::string kLong(200, 'L');
const std::string kTwenty(20, 'X');
const std::string kFull128(128, 'Y');

// The four numbers closing a record are the total, the current version's count, the last version's
// count and the last total. Setting 5 over a last total of 3 gives a current count of 5 - 3 = 2;
// setting 1 gives -2, which is kept. At the limits the arithmetic wraps: 1 - kMin becomes kMin +
// 1. Texts with an inner NUL need their explicit length, as a plain literal would end there.
const MergeCase kMergeCases[] = {
    {"FirstReportIntoZeroRecord", {}, {5, kT1, true, "D1", 1}, {5, kT1, {{kT1, "D1"}}, 1, 1, 0, 0}},
    {"SettingSubtractsLastTotal",
     {5, kT0, {{kT0, "a"}}, 3, 0, 2, 3},
     {5, kT1, false, "D", 5},
     {5, kT0, {{kT1, "D"}, {kT0, "a"}}, 5, 2, 2, 3}},
    {"SettingBelowLastTotalGoesNegative",
     {5, kT0, {{kT0, "a"}}, 3, 0, 2, 3},
     {5, kT1, false, "D", 1},
     {5, kT0, {{kT1, "D"}, {kT0, "a"}}, 1, -2, 2, 3}},
    {"SettingWithoutLastTotal", {}, {9, kT1, false, "x", 7}, {9, kT1, {{kT1, "x"}}, 7, 7, 0, 0}},
    {"NegativeCountLowersBoth",
     {8, kT0, {{kT0, ""}}, 10, 4, 0, 6},
     {8, kT1, true, "", -2},
     {8, kT0, {{kT1, ""}, {kT0, ""}}, 8, 2, 0, 6}},
    {"ZeroCountStillShiftsHistory",
     {8, kT0, {{kT0, "a"}}, 10, 4, 0, 6},
     {8, kT1, true, "b", 0},
     {8, kT0, {{kT1, "b"}, {kT0, "a"}}, 10, 4, 0, 6}},
    {"SetFirsttimeKeepsTypeAndFirsttime",
     {5, kT0, {{kT0, "a"}}, 1, 1, 0, 0},
     {6, kT1, true, "b", 1},
     {5, kT0, {{kT1, "b"}, {kT0, "a"}}, 2, 2, 0, 0}},
    // A version rollover leaves the type set, the first time empty and the counts carried
    // over: the next report, of either kind, fills the first time again.
    {"FirstReportAfterRolloverFillsFirsttime",
     {5, "", {{kT0, "a"}}, 10, 0, 4, 10},
     {5, kT1, true, "b", 1},
     {5, kT1, {{kT1, "b"}, {kT0, "a"}}, 11, 1, 4, 10}},
    {"FirstSettingAfterRolloverFillsFirsttime",
     {5, "", {{kT0, "a"}}, 10, 0, 4, 10},
     {5, kT1, false, "b", 12},
     {5, kT1, {{kT1, "b"}, {kT0, "a"}}, 12, 2, 4, 10}},
    {"LongDescriptionCutTo127",
     {},
     {3, kT1, true, kLong, 1},
     {3, kT1, {{kT1, kLong.substr(0, 127)}}, 1, 1, 0, 0}},
    // Slot 0 is overwritten in place: the old description's tail stays behind the new NUL.
    {"SlotZeroOverwrittenInPlace",
     {4, kT0, {{kT0, "a longer description"}}, 1, 1, 0, 0},
     {4, kT1, true, "ab", 1},
     {4,
      kT0,
      {{kT1, std::string("ab\0onger description", 20)}, {kT0, "a longer description"}},
      2,
      2,
      0,
      0}},
    // Fields without their NUL are read no further than their width less one.
    {"DamagedSlotShiftedWithinItsWidth",
     {4, kT0, {{kTwenty, kFull128}}, 1, 1, 0, 0},
     {4, kT1, true, "D", 1},
     {4,
      kT0,
      {{kT1, std::string("D\0", 2) + std::string(126, 'Y')},
       {std::string(19, 'X'), std::string(127, 'Y')}},
      2,
      2,
      0,
      0}},
    {"AccumulateWrapsInsteadOfOverflowing",
     {4, kT0, {}, kMax, kMax, 0, 0},
     {4, kT1, true, "", 1},
     {4, kT0, {{kT1, ""}}, kMin, kMin, 0, 0}},
    {"SettingWrapsInsteadOfOverflowing",
     {4, kT0, {}, 0, 0, 0, kMin},
     {4, kT1, false, "", 1},
     {4, kT0, {{kT1, ""}}, 1, kMin + 1, 0, kMin}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordMergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The padded two digits keep the text at 19 characters, which with its NUL fills the 20-byte
// field.
std::string timeOf(int n) { return format("2026-12-23 10:00:%02d", n); }

class RecordHistoryTest : public StoreTest {};

TEST_F(RecordHistoryTest, EleventhReportPushesTheFirstOut) {
    IssueStorageItem record = makeRecord({});
    for (int n = 1; n <= 11; ++n) {
        IssueItem item(7, timeOf(n).c_str(), true, ("D" + std::to_string(n)).c_str(), 1);
        mService->modifyIssue(&record, &item);
    }
    // Type and first time come from report 1 and outlive its history entry; both counts reach 11
    // although ten entries remain.
    RecordValues expected{7, timeOf(1), {}, 11, 11, 0, 0};
    // Newest first: D11 in slot 0, D2 in the tenth. No description is shorter than the one before
    // it, so no old tail stays behind a NUL.
    for (int n = 11; n >= 2; --n) expected.slots.push_back({timeOf(n), "D" + std::to_string(n)});
    EXPECT_TRUE(sameRecord(makeRecord(expected), record));
}

}  // namespace
}  // namespace storetest
}  // namespace android
