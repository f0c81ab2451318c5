// zudiagnose dump and verify on hand-made images: the table, the JSON document, bytes that are
// not UTF-8, files of the wrong length, and every difference and broken invariant verify names.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "ImageCommands.h"
#include "store/StoreTestSupport.h"
#include "support/CaseName.h"

namespace android {
namespace storetest {
namespace {

using zudiagnose::runDump;
using zudiagnose::runVerify;

// What one command returned and wrote. In these tests status 0 means success, 1 that verify found
// problems, and 2 that the arguments or an input were refused.
struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command in this process. Keeping the two streams apart lets a test check that a refusal
// leaves standard output empty.
CommandRun dump(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = runDump(args, out, err);
    return {status, out.str(), err.str()};
}

// With no arguments the tests expect the image at filePath() to be compared with the mirror at
// rawPath().
CommandRun verify(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = runVerify(args, out, err);
    return {status, out.str(), err.str()};
}

// Starts each test with one valid image, written alike to the diagnose file and the raw partition,
// so verify finds nothing until a test changes something. Tests alter mImage or a copy of it and
// write it again to one place or to both.
class ImageCommandsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setField(mImage.header.CurrentVersion, kVersionTextSize, "V2");
        setField(mImage.header.LastVersion, kVersionTextSize, "V1");
        // A record sits at its type less one, so type 3 is at index 2. The last four numbers are
        // mIssueCount, mCurrentVerCount, mLastVerCount and mLastTotalCount; 12 - 10 = 2 keeps the
        // rule on counts that verify checks.
        mImage.records[2] = makeRecord({3, kT2, {{kT2, "modem"}, {kT1, "again"}}, 12, 2, 7, 10});
        // A type without a name, an empty description and negative counts, to show that such a
        // record still counts as holding data. Its counts keep the rule as well: -1 - 0 = -1.
        mImage.records[149] = makeRecord({150, kT1, {{kT1, ""}}, -1, -1, 0, 0});
        putImage(mImage);
        putRawImage(mImage);
    }
    // The braces zero the image, so the other 148 records are empty and no stray bytes break an
    // invariant.
    DiagImage mImage{};
};

// Of the 150 records only the two with data get a row. A type without a name shows as "-", and a
// negative count keeps its sign.
TEST_F(ImageCommandsTest, TableShowsRecordsThatHoldDataWithTheirNames) {
    CommandRun run = dump({});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "image: " + filePath() +
                  "\n"
                  "CurrentVersion: \"V2\"\n"
                  "LastVersion:    \"V1\"\n"
                  "type  name                           mType  mFirsttime           mIssueCount"
                  "  mCurrentVerCount  mLastVerCount  mLastTotalCount  mPadding\n"
                  "   3  ISSUE_CRASH_MODEM                  3  2026-12-23 10:00:02           12"
                  "                 2              7               10         0\n"
                  " 150  -                                150  2026-12-23 10:00:01           -1"
                  "                -1              0                0         0\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ImageCommandsTest, HistoryAddsTheTenSlots) {
    CommandRun run = dump({"--history", "--type", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string slots =
        "      slot 0: 2026-12-23 10:00:02  modem\n"
        "      slot 1: 2026-12-23 10:00:01  again\n";
    // Empty slots are still listed, with nothing after the colon, not even a space.
    for (int slot = 2; slot < 10; ++slot) {
        slots += "      slot " + std::to_string(slot) + ":\n";
    }
    EXPECT_NE(run.out.find("ISSUE_CRASH_MODEM"), std::string::npos);
    // The slots end the output, so only its tail is compared; the table itself is checked in the
    // test above.
    EXPECT_EQ(run.out.substr(run.out.size() - slots.size()), slots);
    // Record 150 holds data too, so its absence shows that --type filters the rows.
    EXPECT_EQ(run.out.find(" 150  "), std::string::npos);
}

// One type asked for: its row and its latest report, the one most often looked for.
TEST_F(ImageCommandsTest, OneTypeShowsItsLatestDescription) {
    CommandRun run = dump({"--type", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string row =
        "   3  ISSUE_CRASH_MODEM                  3  2026-12-23 10:00:02           12"
        "                 2              7               10         0\n";
    const std::string expected = row + "      latest: 2026-12-23 10:00:02  modem\n";
    // If the output were shorter, the unsigned subtraction below would wrap and substr would throw
    // instead of giving a readable failure.
    ASSERT_GE(run.out.size(), expected.size());
    EXPECT_EQ(run.out.substr(run.out.size() - expected.size()), expected);
    CommandRun never = dump({"--type", "4"});
    // Type 4 holds no data, yet asking for it by number still gives an answer. The 21 characters
    // are the length of the expected line with its newline.
    EXPECT_EQ(never.out.substr(never.out.size() - 21), "      latest: (none)\n");
}

// An image of zeros is valid, so the command succeeds and says there is nothing to show.
TEST_F(ImageCommandsTest, EmptyImageSaysSo) {
    putImage(DiagImage{});
    CommandRun run = dump({});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("(no record holds data)\n"), std::string::npos);
}

// Unlike the table, the document also lists the records that hold no data, so a reader can index
// it by type less one.
TEST_F(ImageCommandsTest, JsonHoldsAll150RecordsAndTheVersions) {
    CommandRun run = dump({"--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["format"], 2);
    EXPECT_EQ(doc["CurrentVersion"], "V2");
    EXPECT_EQ(doc["LastVersion"], "V1");
    ASSERT_EQ(doc["records"].size(), 150u);
    // The member type comes from the record's position, not from its stored mType: the first
    // record here has mType 0 but must be given as type 1.
    for (int type = 1; type <= 150; ++type) EXPECT_EQ(doc["records"][type - 1]["type"], type);
    // Equality of JSON objects ignores the order of members but fails on a missing or additional
    // one, so this also fixes the set of members in a record.
    nlohmann::json expected = {{"type", 3},
                               {"name", "ISSUE_CRASH_MODEM"},
                               {"mType", 3},
                               {"mFirsttime", kT2},
                               {"mTimeArray", {kT2, kT1, "", "", "", "", "", "", "", ""}},
                               {"mIssueDesc", {"modem", "again", "", "", "", "", "", "", "", ""}},
                               {"mIssueCount", 12},
                               {"mCurrentVerCount", 2},
                               {"mLastVerCount", 7},
                               {"mLastTotalCount", 10},
                               {"mPadding", 0}};
    EXPECT_EQ(doc["records"][2], expected);
    EXPECT_EQ(doc["records"][149]["mIssueCount"], -1);
    // A type without a name says so, rather than leaving the member out.
    ASSERT_TRUE(doc["records"][149].contains("name"));
    EXPECT_TRUE(doc["records"][149]["name"].is_null());
    EXPECT_EQ(doc["records"][0]["mFirsttime"], "");
}

// The filtered document still holds an array, so the one record is at index 0 and must be
// recognised by its type.
TEST_F(ImageCommandsTest, JsonOfOneType) {
    CommandRun run = dump({"--json", "--type", "150"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["records"].size(), 1u);
    EXPECT_EQ(doc["records"][0]["type"], 150);
}

// Bytes that are not UTF-8 become the text \xNN and a backslash \\, in JSON as in the table, so
// a reader tells them from real characters; well-formed UTF-8 stays.
TEST_F(ImageCommandsTest, BytesThatAreNotUtf8AreEscapedNeverFatal) {
    // 0xFF alone, "é" well formed, 0xE9 alone, a truncated sequence, an overlong NUL, a
    // surrogate, a typed "\xe9", then a field without NUL that must not run into the next field.
    std::string desc = "\xff|\xc3\xa9|\xe9|\xe2\x82|\xc0\x80|\xed\xa0\x80|\\xe9|\x01";
    setField(mImage.records[2].mIssueDesc[0], kDescTextSize, desc);
    // "é" cut after its first byte, as a full field cuts it.
    setField(mImage.records[2].mIssueDesc[1], kDescTextSize, "caf\xc3");
    // Fills the whole field and leaves no room for a NUL, so the reader has to stop at the field's
    // size. Exactly 64 letters are expected back in both outputs.
    setField(mImage.header.CurrentVersion, kVersionTextSize, std::string(64, 'C'));
    putImage(mImage);

    CommandRun json = dump({"--json", "--type", "3"});
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json doc = nlohmann::json::parse(json.out);
    // Each bad byte is escaped by itself: E2 82 starts a three-byte character, but the bar follows
    // where its third byte belongs, so both bytes are escaped. The typed backslash is doubled,
    // which keeps the text \xe9 distinct from the lone byte E9. The valid two-byte character
    // passes unchanged.
    EXPECT_EQ(doc["records"][0]["mIssueDesc"][0],
              "\\xff|\xc3\xa9|\\xe9|\\xe2\\x82|\\xc0\\x80|\\xed\\xa0\\x80|\\\\xe9|\x01");
    EXPECT_EQ(doc["records"][0]["mIssueDesc"][1], "caf\\xc3");
    EXPECT_EQ(doc["CurrentVersion"], std::string(64, 'C'));
    // The byte 01 is valid UTF-8, so it is left to JSON's own escape, and parsing returned the
    // byte itself above.
    EXPECT_NE(json.out.find("\\u0001"), std::string::npos);

    CommandRun table = dump({"--history", "--type", "3"});
    ASSERT_EQ(table.status, 0) << table.err;
    // The table has no escape of its own for control bytes, so here 01 appears as \x01.
    EXPECT_NE(table.out.find(
                  "  \\xff|\xc3\xa9|\\xe9|\\xe2\\x82|\\xc0\\x80|\\xed\\xa0\\x80|\\\\xe9|\\x01\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("CurrentVersion: \"" + std::string(64, 'C') + "\"\n"),
              std::string::npos);
}

// The raw partition's path can be dumped without --raw.
TEST_F(ImageCommandsTest, RawPartitionDecodesFromItsFirstBytes) {
    CommandRun run = dump({"--json", rawPath()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["records"][2]["mIssueCount"], 12);
}

// A copy of the raw partition pulled from a device (1048576 bytes) is taken with --raw, and its
// first 232928 bytes decoded; without --raw it is refused, the refusal naming --raw. A raw pull
// shorter than an image is refused either way.
TEST_F(ImageCommandsTest, ARawPullIsTakenWithRaw) {
    const std::string pulled = path("/pulled.reserve2");
    Bytes raw(1048576, 0);
    Bytes head = readBytes(rawPath());
    // Takes the image from the partition and leaves the rest of the megabyte zero, so the pull
    // differs from an image only in its length.
    std::copy(head.begin(), head.begin() + 232928, raw.begin());
    writeBytes(pulled, raw);
    CommandRun taken = dump({"--raw", "--json", pulled});
    ASSERT_EQ(taken.status, 0) << taken.err;
    // The two dumps read different paths, so they can be equal only if the JSON does not name its
    // source.
    EXPECT_EQ(taken.out, dump({"--json", rawPath()}).out);
    CommandRun refused = dump({pulled});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "zudiagnose: dump: '" + pulled +
                               "' is 1048576 bytes long, not the 232928 bytes of a diagnose image "
                               "(a pull of the raw partition, whose first 232928 bytes are the "
                               "image, is read with --raw)\n");
    // One byte short of an image, where --raw cannot help: the option permits surplus bytes, not
    // missing ones.
    writeBytes(pulled, Bytes(232927, 0));
    CommandRun shorter = dump({"--raw", pulled});
    EXPECT_EQ(shorter.status, 2);
    EXPECT_EQ(shorter.err, "zudiagnose: dump: '" + pulled +
                               "' is 232927 bytes long, shorter than the 232928 bytes of a "
                               "diagnose image\n");
}

struct LengthCase {
    const char* name;
    size_t bytes;
};

// Derives from ImageCommandsTest so that a good raw partition is already in place as the mirror
// for the verify check.
class WrongLengthDumpTest : public ImageCommandsTest,
                            public ::testing::WithParamInterface<LengthCase> {};

TEST_P(WrongLengthDumpTest, IsAClearErrorWithExitTwo) {
    std::string image = path("/image");
    // The content does not matter, since the file must be refused for its length before anything
    // is printed.
    writeBytes(image, Bytes(GetParam().bytes, 1));
    for (const auto& args :
         {std::vector<std::string>{image}, std::vector<std::string>{"--json", image}}) {
        CommandRun run = dump(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Only a file longer than an image can be a pull of the partition, so of the four lengths
        // only 232929 gets the hint about --raw.
        const bool longer = GetParam().bytes > 232928;
        EXPECT_EQ(run.err, "zudiagnose: dump: '" + image + "' is " +
                               std::to_string(GetParam().bytes) +
                               " bytes long, not the 232928 bytes of a diagnose image" +
                               (longer ? " (a pull of the raw partition, whose first 232928 "
                                         "bytes are the image, is read with --raw)"
                                       : "") +
                               "\n");
    }
    // A wrong length in the image is an error with status 2, whereas a mirror that is too short is
    // a finding with status 1, as VerifyShortMirror shows.
    CommandRun check = verify({image, rawPath()});
    EXPECT_EQ(check.status, 2);
    EXPECT_NE(check.err.find("bytes long, not the 232928"), std::string::npos);
}

// 232927 and 232929 are the nearest wrong lengths on either side of 232928, so they catch a
// comparison that is off by one or checks one side only.
INSTANTIATE_TEST_SUITE_P(Lengths, WrongLengthDumpTest,
                         ::testing::Values(LengthCase{"Empty", 0}, LengthCase{"HeaderOnly", 128},
                                           LengthCase{"OneShort", 232927},
                                           LengthCase{"OneLong", 232929}),
                         android::testing::CaseName());

struct BadArgsCase {
    std::vector<std::string> args;
    std::string error;
};

TEST_F(ImageCommandsTest, BadArgumentsAreExitTwo) {
    // 0 and 151 lie just outside the valid types, and "3x" shows that the whole argument has to be
    // a number, not merely its start.
    const BadArgsCase cases[] = {
        {{"--type"}, "option '--type' needs a type"},
        {{"--type", "0"}, "--type takes a type from 1 to 150, not \"0\""},
        {{"--type", "151"}, "--type takes a type from 1 to 150, not \"151\""},
        {{"--type", "3x"}, "--type takes a type from 1 to 150, not \"3x\""},
        {{"--tables"}, "unknown option '--tables'"},
        {{"a", "b"}, "takes one IMAGE, got \"b\" as well"},
    };
    for (const BadArgsCase& c : cases) {
        CommandRun run = dump(c.args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.err, "zudiagnose: dump: " + c.error + " (see zudiagnose dump --help)\n");
    }
    // Here the arguments are well formed and the file is at fault, so the message gives the
    // system's reason and does not point to the help.
    CommandRun missing = dump({path("/nothing")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "zudiagnose: dump: cannot open '" + path("/nothing") +
                               "': No such file or directory\n");
    // verify takes at most two paths, an image and a mirror.
    EXPECT_EQ(verify({"a", "b", "c"}).status, 2);
    EXPECT_EQ(verify({"--fast"}).status, 2);
    EXPECT_EQ(dump({"--help"}).status, 0);
    EXPECT_EQ(verify({"--help"}).status, 0);
}

TEST_F(ImageCommandsTest, VerifyCleanImageAndLongerMirror) {
    CommandRun run = verify({});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "verify: '" + filePath() + "' and '" + rawPath() +
                           "' agree and the image keeps the format\n");
}

TEST_F(ImageCommandsTest, VerifyNamesEachDifferingField) {
    DiagImage mirror = mImage;
    setField(mirror.header.LastVersion, kVersionTextSize, "V0");
    mirror.records[2].mIssueCount = 11;
    // Lowered together with mIssueCount so that the mirror still keeps the rule on counts (11 - 10
    // = 1) and the output holds differences only.
    mirror.records[2].mCurrentVerCount = 1;
    setField(mirror.records[2].mIssueDesc[1], kDescTextSize, "other");
    // Same text, other bytes behind its NUL.
    mirror.records[149].mIssueDesc[0][5] = 'x';
    putRawImage(mirror);
    CommandRun run = verify({});
    EXPECT_EQ(run.status, 1);
    // The lines follow the order of the image, header first and then record by record and field by
    // field, not the order of the changes above: mIssueDesc[1] was changed after the counts but is
    // reported before them. The last line shows that bytes are compared as well as text, since the
    // description is empty on both sides and only a byte behind its NUL differs.
    EXPECT_EQ(run.out,
              "differs: header LastVersion: image \"V1\", mirror \"V0\"\n"
              "differs: record 3 (ISSUE_CRASH_MODEM) mIssueDesc[1]: image \"again\", mirror "
              "\"other\"\n"
              "differs: record 3 (ISSUE_CRASH_MODEM) mIssueCount: image 12, mirror 11\n"
              "differs: record 3 (ISSUE_CRASH_MODEM) mCurrentVerCount: image 2, mirror 1\n"
              "differs: record 150 mIssueDesc[0]: image \"\", mirror \"\" (the bytes after the "
              "text differ)\n"
              "verify: 5 problems found\n");
}

TEST_F(ImageCommandsTest, VerifyShortMirror) {
    Bytes image = imageBytes(mImage);
    // Cuts the mirror off before record 3, whose missing bytes then compare as zeros: mType is 3
    // in the image and 0 in the mirror. The header lies within the 1000 bytes and agrees, and
    // records 1 and 2 are zero anyway, so record 3 gives the first difference.
    writeBytes(rawPath(), Bytes(image.begin(), image.begin() + 1000));
    CommandRun run = verify({});
    EXPECT_EQ(run.status, 1);
    // rfind from position 0 that returns 0 means the output starts with this text; the many
    // differences after it are not spelled out.
    EXPECT_EQ(run.out.rfind("mirror: holds 1000 bytes, fewer than the 232928 of the image\n"
                            "differs: record 3 (ISSUE_CRASH_MODEM) mType: image 3, mirror 0\n",
                            0),
              0u)
        << run.out;
    // A mirror that does not exist cannot be compared, so this is an error and not a finding.
    CommandRun missing = verify({filePath(), path("/nothing")});
    EXPECT_EQ(missing.status, 2);
}

// One way to break a valid image and the line verify must print for it. breakIt is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct InvariantCase {
    const char* name;
    void (*breakIt)(DiagImage*);
    std::string line;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// InvariantCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const InvariantCase& c, std::ostream* os) { *os << c.name; }

class InvariantTest : public ImageCommandsTest,
                      public ::testing::WithParamInterface<InvariantCase> {};

TEST_P(InvariantTest, EachBrokenInvariantIsNamed) {
    DiagImage image = mImage;
    GetParam().breakIt(&image);
    putImage(image);
    putRawImage(image);  // only the invariant, no difference
    CommandRun run = verify({});
    EXPECT_EQ(run.status, 1);
    // The whole output is compared, with a count of one, so each case must break a single rule and
    // leave the others intact.
    EXPECT_EQ(run.out, "invariant: " + GetParam().line + "\nverify: 1 problem found\n");
}

// Each change starts from the fixture's image. CountsDisagree sets 5 where -1 - 0 = -1 is due.
// HistoryGap fills slot 5 of a record that uses slots 0 and 1, so the message names slot 2 as the
// first empty one. ReservedSet and PaddingSet alter records that hold no data, which shows that
// those are checked too; index 88 is type 89. The memset sizes equal the whole field, so no NUL
// remains in it.
const InvariantCase kInvariants[] = {
    {"ForeignType", [](DiagImage* i) { i->records[2].mType = 7; },
     "record 3 (ISSUE_CRASH_MODEM): mType is 7, not 0 or 3"},
    {"CountsDisagree", [](DiagImage* i) { i->records[149].mCurrentVerCount = 5; },
     "record 150: mCurrentVerCount 5 is not mIssueCount -1 less mLastTotalCount 0"},
    {"VersionWithoutNul",
     [](DiagImage* i) { memset(i->header.LastVersion, 'L', kVersionTextSize); },
     "header: LastVersion has no NUL within its 64 bytes"},
    {"FirsttimeWithoutNul", [](DiagImage* i) { memset(i->records[2].mFirsttime, '1', 20); },
     "record 3 (ISSUE_CRASH_MODEM): mFirsttime has no NUL within its 20 bytes"},
    {"DescWithoutNul", [](DiagImage* i) { memset(i->records[2].mIssueDesc[1], 'd', 128); },
     "record 3 (ISSUE_CRASH_MODEM): mIssueDesc[1] has no NUL within its 128 bytes"},
    {"HistoryGap", [](DiagImage* i) { setField(i->records[2].mTimeArray[5], 20, kT1); },
     "record 3 (ISSUE_CRASH_MODEM): history slot 5 holds data after the empty slot 2"},
    {"ReservedSet", [](DiagImage* i) { i->records[0].mReserved[7] = 1; },
     "record 1 (ISSUE_TOTAL_RESTART): mReserved is not zero"},
    {"PaddingSet", [](DiagImage* i) { i->records[88].mPadding = -4; },
     "record 89 (ISSUE_BMS_BATTERY_HEALTH): mPadding is -4, not 0"},
};

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InvariantTest, ::testing::ValuesIn(kInvariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace storetest
}  // namespace android
