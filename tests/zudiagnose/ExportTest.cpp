// zudiagnose export: hand-made images into a SQLite database queried with plain SQL, the same
// rows as JSON Lines read back, a re-export that replaces, a failing image in the middle of a
// batch that takes nothing else with it, and databases of another schema refused unchanged.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "ExportCommand.h"
#include "ExportJsonLines.h"
#include "ExportTestSupport.h"
#include "ImageText.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Handed to runExport as its clock, so that the read_at column is the same on each run and
// RowsHoldTheImageAsItIs can compare the whole images row, time included.
constexpr time_t kExportTime = 1714557600;  // 2024-05-01T10:00:00Z

// Most tests run the command inside the test process and look at its result through a separate
// SQLite connection. SetUp only names the database and does not create it: the first export does.
// UsageErrorsChangeNothing relies on that when it checks that no file has appeared.
class ExportTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        mDb = mRoot + "/fleet.db";
    }
    // Takes the words that follow "export" on a command line and gives back the same ProgramRun
    // that runProgram fills from a child process, so both ways of running are checked alike. A
    // hang in here would hang the whole test program, which is why the trigger test uses
    // runProgram.
    ProgramRun exportWith(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int code = zudiagnose::runExport(args, out, err, [] { return kExportTime; });
        return {code, out.str(), err.str()};
    }
    // Opens the file anew and read-only for each query, so a test sees what the export committed
    // to the file and not the state of a connection it left behind. Values come back as text, with
    // SQL NULL as "NULL".
    Rows query(const std::string& sql) { return queryRows(mDb, sql); }
    std::string mDb;
};

// Questions and answers are paired by position: the SELECT lines of export-questions.sql and the
// entries of kFleetAnswers have to stay in the same order. A question added to the one needs its
// answer added to the other.
TEST_F(ExportTest, TheThreeQuestionsAnswerWhatTheImagesHold) {
    std::vector<std::string> args = {mDb};
    for (const std::string& image : writeFleet(mRoot)) args.push_back(image);
    ProgramRun run = exportWith(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "export: 3 of 3 images exported to '" + mDb + "'\n");
    std::vector<std::string> questions = fleetQuestions();
    // Stops the test here, since the loop uses the index of a question to read kFleetAnswers and
    // would run past its end if there were more questions than answers.
    ASSERT_EQ(questions.size(), kFleetAnswers.size());
    for (size_t i = 0; i < questions.size(); ++i) {
        EXPECT_EQ(query(questions[i]), kFleetAnswers[i]) << questions[i];
    }
}

// Each question is searched for as one unbroken line, so wrapping or re-indenting inside a query
// in README.md fails this test even when the SQL means the same.
TEST_F(ExportTest, TheReadmeShowsTheQuestionsOfTheTree) {
    const std::string readme = sourceFile("README.md");
    for (const std::string& question : fleetQuestions()) {
        EXPECT_NE(readme.find(question), std::string::npos) << question;
    }
}

TEST_F(ExportTest, RowsHoldTheImageAsItIs) {
    // One record of type 5 with 3 issues in total, 2 under the current version and 1 under the
    // last. Its occurrences are listed newest first, and the second has a time but an empty
    // description.
    writeImage(
        mRoot + "/one.img",
        handMadeImage(
            "V2", "V1",
            {{5, 3, 2, 1, {{"2024-05-02 10:00:00", "caf\xe9"}, {"2024-05-01 09:00:00", ""}}}}));
    ASSERT_EQ(exportWith({mDb, mRoot + "/one.img"}).exitCode, 0);
    EXPECT_EQ(query("SELECT * FROM images"), (Rows{{"one.img", mRoot + "/one.img", "V2", "V1",
                                                    "2024-05-01T10:00:00Z", "NULL", "NULL"}}));
    // The last column is 1 because handMadeImage works it out as total minus current, 3 - 2. The
    // first time is that of the oldest occurrence, the last in the list. Type 5 comes out without
    // a name, as NULL.
    EXPECT_EQ(query("SELECT * FROM records"),
              (Rows{{"one.img", "5", "NULL", "2024-05-01 09:00:00", "3", "2", "1", "1"}}));
    // The byte e9 alone is not valid UTF-8, so it is stored as the four characters \xe9 and the
    // column stays readable text. The empty description is an empty string and not NULL, and its
    // slot still gets a row because it has a time.
    EXPECT_EQ(query("SELECT * FROM occurrences ORDER BY slot"),
              (Rows{{"one.img", "5", "0", "2024-05-02 10:00:00", "caf\\xe9"},
                    {"one.img", "5", "1", "2024-05-01 09:00:00", ""}}));
    // These two marks are what a later export looks for before it writes to an existing file;
    // ADatabaseOfAnotherSchemaIsRefusedUnchanged covers the files that lack them.
    EXPECT_EQ(query("PRAGMA application_id"), (Rows{{"1515537480"}}));
    EXPECT_EQ(query("PRAGMA user_version"), (Rows{{"1"}}));
}

// Each case exports the same image under a device name of its own, so the rows gather side by side
// in one database instead of replacing each other. A mirror that differs is a finding to store,
// not an error: the exit code stays 0 in all four cases.
TEST_F(ExportTest, MirrorAgreesOnlyWhenEveryByteIsTheSame) {
    DiagImage image = handMadeImage("V2", "V1", {{1, 1, 1, 0, {{"2024-05-02 10:00:00", "x"}}}});
    writeImage(mRoot + "/image", image);
    writeImage(mRoot + "/same", image);
    DiagImage other = image;
    // A single changed byte in one description is enough to turn mirror_agrees to 0.
    other.records[0].mIssueDesc[0][0] = 'y';
    writeImage(mRoot + "/other", other);
    // A mirror cut to 1000 bytes equals the image as far as it goes, yet has to count as not
    // agreeing, because the rest of the image has nothing to be compared with.
    writeFile(mRoot + "/short", std::string(reinterpret_cast<char*>(&image), 1000));
    std::string partition(reinterpret_cast<char*>(&image), sizeof(image));
    // The image followed by 4096 bytes of ff, as when a mirror is longer than the image. Only the
    // length of the image is compared, so the tail does not spoil the agreement.
    writeFile(mRoot + "/partition", partition + std::string(4096, '\xff'));
    struct Case {
        const char* mirror;
        const char* agrees;
    } cases[] = {{"same", "1"}, {"other", "0"}, {"short", "0"}, {"partition", "1"}};
    for (const Case& c : cases) {
        // The options stand directly before the image because they apply to the next IMAGE only.
        ProgramRun run = exportWith(
            {mDb, "--device", c.mirror, "--mirror", mRoot + "/" + c.mirror, mRoot + "/image"});
        EXPECT_EQ(run.exitCode, 0) << c.mirror << ": " << run.err;
        EXPECT_EQ(query(std::string("SELECT mirror, mirror_agrees FROM images WHERE device = '") +
                        c.mirror + "'"),
                  (Rows{{mRoot + "/" + c.mirror, c.agrees}}))
            << c.mirror;
    }
}

TEST_F(ExportTest, ExportingADeviceAgainReplacesItsRows) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    ASSERT_EQ(exportWith({mDb, fleet[0], fleet[1]}).exitCode, 0);
    // The same command a second time: the counts below have to stay at 3 for each device and not
    // grow to 6.
    ASSERT_EQ(exportWith({mDb, fleet[0], fleet[1]}).exitCode, 0);
    EXPECT_EQ(query("SELECT device, count(*) FROM records GROUP BY device ORDER BY device"),
              (Rows{{"phone-a", "3"}, {"phone-b", "3"}}));
    // phone-a pulled again after more restarts and fewer records.
    writeImage(fleet[0],
               handMadeImage("V3.0", "V2.0", {{1, 9, 2, 7, {{"2024-06-01 00:00:00", "new"}}}}));
    // Only phone-a is exported, so phone-b's rows also show that replacing is limited to the
    // devices named in the run.
    ASSERT_EQ(exportWith({mDb, fleet[0]}).exitCode, 0);
    EXPECT_EQ(query("SELECT device, current_version FROM images ORDER BY device"),
              (Rows{{"phone-a", "V3.0"}, {"phone-b", "V2.0"}}));
    // phone-a had types 1, 3 and 42 and now has type 1 alone. Types 3 and 42 have to be gone,
    // which an export that only overwrote rows with equal keys would not achieve.
    EXPECT_EQ(query("SELECT device, type, issue_count FROM records ORDER BY device, type"),
              (Rows{{"phone-a", "1", "9"},
                    {"phone-b", "1", "12"},
                    {"phone-b", "3", "1"},
                    {"phone-b", "89", "3"}}));
    // The older pull had slots 0 and 1 for type 1 and two more for type 3. One row left means that
    // occurrences are cleared along with the records they belong to.
    EXPECT_EQ(query("SELECT device, type, slot, description FROM occurrences WHERE device = "
                    "'phone-a'"),
              (Rows{{"phone-a", "1", "0", "new"}}));
}

// Raw pulls (1048576 bytes, the image in the first 232928): --raw takes one; a pull named
// DEVICE.reserve2 beside the image DEVICE is its mirror, and alone is DEVICE's image, so the
// README's "export fleet.db pulls/*" takes a folder of images and raw pulls as it says.
TEST_F(ExportTest, RawPullsAreTakenAsRawPulls) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    // Builds a raw pull by lengthening an image file to 1048576 bytes, that is 232928 bytes of
    // image and 815648 bytes of the given tail.
    auto rawPullOf = [&](const std::string& image, const std::string& path, char tail) {
        std::string bytes = readFile(image);
        bytes.resize(1048576, tail);
        writeFile(path, bytes);
    };
    makeDirs(mRoot + "/pulls");
    const std::string pulls = mRoot + "/pulls/";
    writeFile(pulls + "phone-a", readFile(fleet[0]));
    rawPullOf(fleet[0], pulls + "phone-a.reserve2", '\0');  // agrees with its image
    rawPullOf(fleet[1], pulls + "phone-b.reserve2", '\0');  // pulled without the image
    // In the folder case phone-a.reserve2 becomes the mirror of phone-a and gets no row of its
    // own, while phone-b.reserve2 has no image beside it and is exported as phone-b. In the last
    // case --mirror has already given phone-a its mirror, so the raw pull is not paired with it.
    // It is left out with exit code 1, and phone-a is still exported.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        Rows images;  // device, source, mirror, mirror_agrees
    } cases[] = {
        {"raw option",
         {"--raw", "--device", "lab-7", pulls + "phone-b.reserve2"},
         0,
         {{"lab-7", pulls + "phone-b.reserve2", "NULL", "NULL"}}},
        {"a folder of images and raw pulls",
         {pulls + "phone-a", pulls + "phone-a.reserve2", pulls + "phone-b.reserve2"},
         0,
         {{"phone-a", pulls + "phone-a", pulls + "phone-a.reserve2", "1"},
          {"phone-b", pulls + "phone-b.reserve2", "NULL", "NULL"}}},
        {"an own mirror keeps the raw pull apart",
         {"--mirror", fleet[0], pulls + "phone-a", pulls + "phone-a.reserve2"},
         1,
         {{"phone-a", pulls + "phone-a", fleet[0], "1"}}},
    };
    for (const Case& c : cases) {
        // Each case needs an empty start, since the query lists the whole images table and rows
        // from the case before would show up in it.
        unlink(mDb.c_str());
        std::vector<std::string> args = {mDb};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun run = exportWith(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_EQ(query("SELECT device, source, mirror, mirror_agrees FROM images ORDER BY device"),
                  c.images)
            << c.name;
    }
    // The records of a raw pull are its image's.
    EXPECT_EQ(query("SELECT count(*) FROM records WHERE device = 'phone-a'"), (Rows{{"3"}}));
    // Without --raw or the name, a raw pull is refused, and the refusal says --raw.
    const std::string other = mRoot + "/other-pull";
    // The name has no .reserve2 ending and the command has no --raw, so nothing marks the file as
    // a raw pull and its length is held against that of an image.
    rawPullOf(fleet[2], other, '\0');
    ProgramRun refused = exportWith({mDb, other});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "zudiagnose: export: '" + other +
                               "' is 1048576 bytes long, not the 232928 bytes of a diagnose image "
                               "(a pull of the raw partition, whose first 232928 bytes are the "
                               "image, is read with --raw); not exported\n");
}

// A bad image in the middle of the batch is named and left out; the images around it are
// exported, and the rows an earlier export made of that device stay.
TEST_F(ExportTest, ABadImageInTheBatchTakesNothingElseWithIt) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    // Gives the device "bad" a good set of rows from phone-c's image first, so that the loop can
    // tell "kept the old rows" from "never had any".
    ASSERT_EQ(exportWith({mDb, "--device", "bad", fleet[2]}).exitCode, 0);
    const std::string fifo = mRoot + "/fifo";
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. The export has to turn it away by its file type without waiting, or this test
    // would never end.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    writeFile(mRoot + "/short", std::string(1000, '\0'));
    makeDirs(mRoot + "/folder");
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    } cases[] = {
        {"wrong length", mRoot + "/short",
         "'" + mRoot + "/short' is 1000 bytes long, not the 232928 bytes of a diagnose image"},
        {"missing", mRoot + "/missing",
         "cannot open '" + mRoot + "/missing': No such file or directory"},
        {"folder", mRoot + "/folder",
         "'" + mRoot + "/folder' is not a regular file or a block device"},
        {"fifo", fifo, "'" + fifo + "' is not a regular file or a block device"},
    };
    for (const Case& c : cases) {
        // The bad path stands between two good images, so both stopping at the first error and
        // losing earlier work would show. --device covers only the path after it, so fleet[1]
        // keeps its own name, phone-b.
        ProgramRun run = exportWith({mDb, fleet[0], "--device", "bad", c.path, fleet[1]});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, "zudiagnose: export: " + c.error + "; not exported\n") << c.name;
        EXPECT_EQ(run.out, "export: 2 of 3 images exported to '" + mDb + "'\n") << c.name;
        // "bad" still has fleet[2] as its source: the failed image did not clear the rows of the
        // device it was meant to replace.
        EXPECT_EQ(query("SELECT device, source FROM images ORDER BY device"),
                  (Rows{{"bad", fleet[2]}, {"phone-a", fleet[0]}, {"phone-b", fleet[1]}}))
            << c.name;
        // 1 record kept for "bad" plus 3 each for phone-a and phone-b. The cases share one
        // database, so a count that stays at 7 also shows that repeating the good images adds
        // nothing.
        EXPECT_EQ(query("SELECT count(*) FROM records"), (Rows{{"7"}})) << c.name;
    }
}

// A write that fails half-way through an image (here a unique index of the user's refuses the
// second of two like descriptions in a new pull) rolls back that image alone: its device keeps
// the rows it had, the others are written.
TEST_F(ExportTest, AnImageThatFailsHalfWayRollsBackAlone) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    ASSERT_EQ(exportWith({mDb, fleet[0], fleet[2]}).exitCode, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(mDb.c_str(), &db), SQLITE_OK);
    // SQLite refuses to create a unique index over rows that already clash. This works because the
    // descriptions exported so far differ within each device: phone-a has four different ones,
    // counting the empty one, and phone-c has none.
    ASSERT_EQ(sqlite3_exec(db, "CREATE UNIQUE INDEX refuse ON occurrences (device, description)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Taken after the index is made and before the failing export, to compare phone-a's
    // occurrences row by row and not just by number.
    const Rows before = query("SELECT * FROM occurrences WHERE device = 'phone-a'");
    writeImage(fleet[2], handMadeImage("V9", "V8", {{1, 70, 70, 0, {}}}));
    // The clash is between slots 0 and 1 of type 3, with a valid record of type 1 ahead of it. An
    // export that kept whatever went in before the error would leave a mix of old and new phone-a.
    writeImage(
        fleet[0],
        handMadeImage(
            "V3.0", "V2.0",
            {{1, 8, 1, 7, {{"2024-06-01 00:00:00", "restart"}}},
             {3, 7, 2, 5, {{"2024-06-02 00:00:00", "same"}, {"2024-06-01 00:00:00", "same"}}}}));

    // The failing image goes in the middle: phone-b shows that work done before it is kept, and
    // phone-c that the connection can still write after the rollback.
    ProgramRun run = exportWith({mDb, fleet[1], fleet[0], fleet[2]});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zudiagnose: export: cannot write to '" + mDb +
                           "': UNIQUE constraint failed: occurrences.device, "
                           "occurrences.description; "
                           "not exported\n");
    // phone-a stays at V2.0 instead of V3.0, while phone-c, which comes after the failure, has
    // moved to V9.
    EXPECT_EQ(query("SELECT device, current_version FROM images ORDER BY device"),
              (Rows{{"phone-a", "V2.0"}, {"phone-b", "V2.0"}, {"phone-c", "V9"}}));
    EXPECT_EQ(query("SELECT * FROM occurrences WHERE device = 'phone-a'"), before);
    EXPECT_EQ(query("SELECT count(*) FROM records WHERE device = 'phone-a'"), (Rows{{"3"}}));
}

TEST_F(ExportTest, ADatabaseOfAnotherSchemaIsRefusedUnchanged) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    // The tree's schema with one column changed: the same number of columns, each table
    // compared by every column's name, type and constraints.
    const std::string schema = sourceFile("tools/zudiagnose/export-schema.sql");
    // Replaces the first place where the text occurs, matched with its exact spacing. When
    // export-schema.sql is laid out differently the text is not found, and the check reports it
    // here, so that an unchanged schema does not pass unnoticed as a changed one.
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string sql = schema;
        size_t at = sql.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) sql.replace(at, from.size(), to);
        return sql;
    };
    // The altered schemas are kept in named strings because the cases hold only pointers into them
    // through c_str(); a temporary would be gone before the loop reads it.
    const std::string renamed = changed("issue_count       INTEGER", "issue_total       INTEGER");
    const std::string retyped =
        changed("slot        INTEGER NOT NULL", "slot        TEXT NOT NULL");
    const std::string nullable = changed("source          TEXT NOT NULL,", "source          TEXT,");
    const std::string rekeyed =
        changed("PRIMARY KEY (device, type, slot)", "PRIMARY KEY (device, type)");
    const std::string otherColumns =
        "is not a zudiagnose export database of this version: its table ";
    // The first three cases fail on the marks in the file, so their message gives the numbers
    // found. The cases after them carry the right marks and fail on their tables. With several
    // tables wrong, as in "our marks, a changed table", the message names images.
    struct Case {
        const char* name;
        const char* sql;  // made with this, or a text file when null
        std::string error;
    } cases[] = {
        {"same table, other columns", "CREATE TABLE images (device TEXT, seen INTEGER)",
         "is not a zudiagnose export database (application_id 0, user_version 0, 1 schema "
         "objects; an export has application_id 1515537480, user_version 1)"},
        {"another application", "PRAGMA application_id = 7",
         "is not a zudiagnose export database (application_id 7, user_version 0, 0 schema "
         "objects; an export has application_id 1515537480, user_version 1)"},
        {"a later version", "PRAGMA application_id = 1515537480; PRAGMA user_version = 2",
         "is not a zudiagnose export database (application_id 1515537480, user_version 2, 0 "
         "schema objects; an export has application_id 1515537480, user_version 1)"},
        {"our marks, a changed table",
         "PRAGMA application_id = 1515537480; PRAGMA user_version = 1; CREATE TABLE images "
         "(device TEXT PRIMARY KEY, source TEXT); CREATE TABLE records (x); CREATE TABLE "
         "occurrences (y)",
         "is not a zudiagnose export database of this version: its table images has other "
         "columns"},
        {"a renamed column", renamed.c_str(), otherColumns + "records has other columns"},
        {"a column of another type", retyped.c_str(),
         otherColumns + "occurrences has other columns"},
        {"a column that may be NULL", nullable.c_str(), otherColumns + "images has other columns"},
        {"another primary key", rekeyed.c_str(), otherColumns + "occurrences has other columns"},
        {"not a database", nullptr, "is not a SQLite database"},
    };
    for (const Case& c : cases) {
        const std::string path = mRoot + "/other.db";
        unlink(path.c_str());
        if (c.sql != nullptr) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
            sqlite3_close(db);
        } else {
            // A file of 4096 letters has no SQLite header. SQLite notices that only when it first
            // reads the file and not when it opens it, so the refusal has to cover that later
            // error too.
            writeFile(path, std::string(4096, 'x'));
        }
        // The whole file is compared byte for byte, so even a changed mark or a rewritten header
        // counts as a change, not only a changed row.
        const std::string before = readFile(path);
        ProgramRun run = exportWith({path, fleet[0]});
        // Exit code 2 means that the run was refused as a whole, before any image was written.
        // Code 1, as in the tests above, means that single images were left out and the rest
        // exported.
        EXPECT_EQ(run.exitCode, 2) << c.name;
        std::string expected = "'" + path + "' " + c.error;
        EXPECT_EQ(run.err, "zudiagnose: export: " + expected + "; nothing was changed\n") << c.name;
        EXPECT_EQ(readFile(path), before) << c.name;
    }
}

// A trigger would run SQL of the file's own at every row (one that never ends, one that adds
// rows) and a view may carry triggers: a database holding either is refused unchanged, the
// object named, within the program's time limit. An added index stays and is written.
TEST_F(ExportTest, ADatabaseWithATriggerOrAViewIsRefusedUnchanged) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    // The objects are added to a real export, so the marks and tables are right and only the added
    // object can be the reason for a refusal. The index case is the counterpart that has to go
    // through.
    struct Case {
        const char* name;
        const char* sql;
        const char* object;  // as named on standard error; null when the export goes on
    } cases[] = {
        {"a trigger that never ends",
         "CREATE TRIGGER forever AFTER INSERT ON occurrences BEGIN SELECT count(*) FROM (WITH "
         "RECURSIVE n(x) AS (VALUES (1) UNION ALL SELECT x + 1 FROM n) SELECT x FROM n); END",
         "trigger \"forever\""},
        {"a trigger that adds rows",
         "CREATE TRIGGER more AFTER INSERT ON images BEGIN INSERT INTO records VALUES "
         "(NEW.device, 150, NULL, '', 1, 1, 0, 0); END",
         "trigger \"more\""},
        {"a view", "CREATE VIEW restarts AS SELECT * FROM records WHERE type = 1",
         "view \"restarts\""},
        {"an index", "CREATE INDEX by_count ON records (issue_count)", nullptr},
    };
    for (const Case& c : cases) {
        unlink(mDb.c_str());
        // Starts each case from a new database with phone-a alone, so that the object of one case
        // is not still there in the next.
        ASSERT_EQ(exportWith({mDb, fleet[0]}).exitCode, 0) << c.name;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(mDb.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
        sqlite3_close(db);
        const std::string before = readFile(mDb);
        // Runs the real program in a child process with a limit of 10 seconds. Should the first
        // trigger ever fire, its endless query would block exportWith for good, whereas the child
        // is killed and the exit code comes back as -1.
        ProgramRun run =
            runProgram({ZUDIAGNOSE_BIN, "export", mDb, fleet[1]}, mRoot, std::chrono::seconds(10));
        if (c.object == nullptr) {
            EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
            // 3 records of phone-a from the first export and 3 of phone-b from this one, written
            // with the added index in place.
            EXPECT_EQ(query("SELECT count(*) FROM records"), (Rows{{"6"}})) << c.name;
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.err, "zudiagnose: export: '" + mDb + "' holds the " + c.object +
                               ", which an export database may not (its tables and indexes "
                               "only); nothing was changed\n")
            << c.name;
        EXPECT_EQ(readFile(mDb), before) << c.name;
    }
}

// The database is never opened through a link, nor is anything but a regular file used.
TEST_F(ExportTest, ALinkOrAFolderIsNeverTheDatabase) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    ASSERT_EQ(exportWith({mDb, fleet[0]}).exitCode, 0);
    const std::string before = readFile(mDb);
    const std::string link = mRoot + "/link.db";
    // The link leads to a valid export database, so its contents give no reason to refuse it:
    // being a link is the only one.
    ASSERT_EQ(symlink(mDb.c_str(), link.c_str()), 0);
    makeDirs(mRoot + "/folder.db");
    for (const std::string& path : {link, mRoot + "/folder.db"}) {
        ProgramRun run = exportWith({path, fleet[1]});
        EXPECT_EQ(run.exitCode, 2) << path;
        EXPECT_EQ(run.err, "zudiagnose: export: '" + path +
                               "' is not a regular file; nothing was changed\n");
    }
    // Looks at the target of the link, which would have gained phone-b's rows had the link been
    // followed.
    EXPECT_EQ(readFile(mDb), before);
}

TEST_F(ExportTest, JsonLinesHoldTheSameRowsAsTheDatabase) {
    std::vector<std::string> args = {mDb};
    for (const std::string& image : writeFleet(mRoot)) args.push_back(image);
    ASSERT_EQ(exportWith(args).exitCode, 0);
    const std::string lines = mRoot + "/fleet.jsonl";
    args[0] = lines;
    // Options go before DB, so the format is put in front. That moves the output path from index 0
    // to index 2, which is the place overwritten with "-" further down.
    args.insert(args.begin(), {"--format", "jsonl"});
    ProgramRun run = exportWith(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Each line's columns, in the database's column order, as the database gives them.
    std::map<std::string, Rows> fromLines;
    std::istringstream stream(readFile(lines));
    std::string line;
    while (std::getline(stream, line)) {
        // ordered_json keeps the keys in the order of the line. The library's default object type
        // sorts them by name, which would lose the column order this test compares.
        nlohmann::ordered_json row = nlohmann::ordered_json::parse(line);
        ASSERT_EQ(row.begin().key(), "table") << line;
        std::vector<std::string> columns;
        for (auto it = std::next(row.begin()); it != row.end(); ++it) {
            // Brings each value into the form queryRows gives: null as "NULL", strings without
            // their quotes, and numbers as their digits.
            columns.push_back(it->is_null()     ? "NULL"
                              : it->is_string() ? it->get<std::string>()
                                                : it->dump());
        }
        fromLines[row["table"]].push_back(columns);
    }
    EXPECT_EQ(fromLines.size(), 3u);
    for (const char* table : {"images", "records", "occurrences"}) {
        // Rows were added to fromLines in the order of the lines, and rowid follows the order of
        // insertion, so this compares the order of the rows as well as their contents.
        EXPECT_EQ(fromLines[table],
                  query(std::string("SELECT * FROM ") + table + " ORDER BY rowid"))
            << table;
    }
    // "-" writes the same lines to standard output.
    args[2] = "-";
    run = exportWith(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, readFile(lines));
    // With the rows on standard output, the summary moves to standard error, so that a program
    // reading the lines gets nothing but JSON. Writing to a database puts it on standard output.
    EXPECT_EQ(run.err, "export: 3 of 3 images exported to 'standard output'\n");
}

// The hand-made writer of the lines writes what the JSON library writes of the same objects,
// whatever the texts hold.
TEST_F(ExportTest, JsonLinesAreWhatTheJsonLibraryWrites) {
    // The text with control characters gives its length, 26, because it holds a NUL in the middle
    // and a plain literal would end there. The last text goes through toJsonText first: the
    // library throws on invalid UTF-8 when it writes, so there would be nothing to compare with.
    const std::string texts[] = {"",
                                 "plain",
                                 "quote \" and backslash \\\\ and slash /",
                                 std::string("controls \x01\x1f\b\f\n\r\t and \0 NUL", 26),
                                 "DEL \x7f",
                                 "caf\xc3\xa9 \xe7\x9b\xb8\xe6\x9c\xba \xf0\x9f\x93\xb1",
                                 zudiagnose::toJsonText("lone \xe9 and cut \xe7\x9b")};
    using Json = nlohmann::ordered_json;
    for (const std::string& text : texts) {
        zudiagnose::ImageRows rows;
        rows.image = {text, text, text, text, text, std::nullopt, std::nullopt};
        // Takes the counts to both ends of the 64-bit range and below zero, where a detour through
        // a narrower or floating-point type would show. The missing name has to come out as null
        // and not as an empty string.
        rows.records.push_back({text, 150, std::nullopt, text, -1, INT64_MAX, INT64_MIN, 0});
        rows.records.push_back({text, 1, std::string("ISSUE_TOTAL_RESTART"), text, 1, 2, 3, 4});
        rows.occurrences.push_back({text, 3, 9, text, text});
        rows.image.mirror = text;
        rows.image.mirrorAgrees = 0;
        std::string expected;
        // The expected lines follow the order image, records, occurrences. dump() without an
        // indent gives compact text on one line, and each line ends in a newline, the last one
        // included.
        for (const Json& row : {Json{{"table", "images"},
                                     {"device", text},
                                     {"source", text},
                                     {"current_version", text},
                                     {"last_version", text},
                                     {"read_at", text},
                                     {"mirror", text},
                                     {"mirror_agrees", 0}},
                                Json{{"table", "records"},
                                     {"device", text},
                                     {"type", 150},
                                     {"name", nullptr},
                                     {"first_time", text},
                                     {"issue_count", -1},
                                     {"current_ver_count", INT64_MAX},
                                     {"last_ver_count", INT64_MIN},
                                     {"last_total_count", 0}},
                                Json{{"table", "records"},
                                     {"device", text},
                                     {"type", 1},
                                     {"name", "ISSUE_TOTAL_RESTART"},
                                     {"first_time", text},
                                     {"issue_count", 1},
                                     {"current_ver_count", 2},
                                     {"last_ver_count", 3},
                                     {"last_total_count", 4}},
                                Json{{"table", "occurrences"},
                                     {"device", text},
                                     {"type", 3},
                                     {"slot", 9},
                                     {"time", text},
                                     {"description", text}}}) {
            expected += row.dump() + "\n";
        }
        EXPECT_EQ(zudiagnose::jsonLinesOf(rows), expected) << text;
    }
}

TEST_F(ExportTest, UsageErrorsChangeNothing) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    // The message is compared in full. In the last case the clash is between a name taken from a
    // file, phone-a, and the same name given by --device; letting it through would have the second
    // image replace the rows of the first.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no DB given"},
        {{mDb}, "no IMAGE given"},
        {{"-", fleet[0]},
         "a SQLite database cannot go to standard output; use --format jsonl for -"},
        {{"--format", "csv", mDb, fleet[0]}, "--format takes sqlite or jsonl, not \"csv\""},
        {{mDb, "--format", "jsonl", fleet[0]}, "--format goes before DB"},
        {{"--device", "a", mDb, fleet[0]},
         "--device, --mirror and --raw go before the IMAGE they name"},
        {{mDb, fleet[0], "--device", "a"}, "--device, --mirror and --raw need an IMAGE after them"},
        {{mDb, fleet[0], "--raw"}, "--device, --mirror and --raw need an IMAGE after them"},
        {{mDb, "--device", "--", fleet[0]}, "an option's value cannot be \"--\""},
        {{mDb, "--colour", fleet[0]}, "unknown option '--colour'"},
        {{mDb, fleet[0], "--device", "phone-a", fleet[1]},
         "'" + fleet[0] + "' and '" + fleet[1] +
             "' both have the device name \"phone-a\"; give each its own with --device NAME"},
    };
    for (const Case& c : cases) {
        ProgramRun run = exportWith(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.err,
                  "zudiagnose: export: " + c.message + " (see zudiagnose export --help)\n");
        // The arguments are checked before the database is touched: even with valid images among
        // them, no file may be left at the path.
        EXPECT_EQ(access(mDb.c_str(), F_OK), -1) << c.message;
    }
    // After "--" every word is an IMAGE, one that looks like an option too.
    writeImage(mRoot + "/--odd", handMadeImage("V", "", {}));
    // The image --odd has no records at all and still gets its row in images, so a device without
    // issues is not lost from the export.
    ProgramRun run = exportWith({mDb, "--", fleet[0], mRoot + "/--odd"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // "--odd" comes first because SQLite compares text byte by byte by default, and a hyphen sorts
    // before letters.
    EXPECT_EQ(query("SELECT device FROM images ORDER BY device"), (Rows{{"--odd"}, {"phone-a"}}));
}

// The program itself: the command is wired, and the exit codes are the process's.
TEST_F(ExportTest, TheProgramExportsAndNamesTheBadImage) {
    std::vector<std::string> fleet = writeFleet(mRoot);
    writeFile(mRoot + "/short", "short");
    // Goes through the built program, so it also covers what exportWith skips: picking the command
    // by its first word and passing its result on as the exit code of the process.
    ProgramRun run =
        runProgram({ZUDIAGNOSE_BIN, "export", mDb, fleet[0], mRoot + "/short", fleet[1]}, mRoot,
                   std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zudiagnose: export: '" + mRoot +
                           "/short' is 5 bytes long, not the 232928 bytes of a diagnose image; "
                           "not exported\n");
    EXPECT_EQ(query("SELECT device FROM images ORDER BY device"), (Rows{{"phone-a"}, {"phone-b"}}));
    run = runProgram({ZUDIAGNOSE_BIN, "export", "--help"}, mRoot, std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 0);
    // rfind with position 0 only looks at the very start, so this checks that the help begins with
    // the usage line without fixing the rest of its text.
    EXPECT_EQ(run.out.rfind("usage:\n  zudiagnose export [--format sqlite|jsonl] DB|-", 0), 0u);
}

}  // namespace
}  // namespace testing
}  // namespace android
