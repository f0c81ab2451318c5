// The JSON Lines of zudiagnose export loaded into a real ClickHouse (Debian's clickhouse-server
// on a loopback port, its data in the test's folder), with the tables of
// tools/zudiagnose/export-clickhouse.sql and INSERT ... FORMAT JSONEachRow as the README shows:
// the three questions answer exactly as they do in SQLite. Label "clickhouse"; without
// ClickHouse the suite skips, saying so.

#include <gtest/gtest.h>

#include <sstream>

#include "ClickHouseServer.h"
#include "ExportCommand.h"
#include "ExportTestSupport.h"
#include "FleetFiles.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class ExportClickHouseTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        if (!mServer.installed()) {
            GTEST_SKIP() << "no clickhouse-server and clickhouse-client in PATH "
                            "(Debian packages them: apt-get install clickhouse-server "
                            "clickhouse-client)";
        }
        ASSERT_TRUE(mServer.start(mRoot + "/clickhouse"))
            << "clickhouse-server did not start: "
            << readFile(mRoot + "/clickhouse/server.err.log");
        std::string error;
        ASSERT_TRUE(mServer.createTables(&error)) << error;
    }

    void TearDown() override {
        mServer.stop();
        DeviceRootTest::TearDown();
    }

    // Exports |images| into a database and as JSON Lines, loads the lines as the README does,
    // and expects the counts and the three questions' answers of ClickHouse to be SQLite's.
    void expectTheSameAnswers(const std::vector<std::string>& images) {
        std::vector<std::string> args = {mRoot + "/fleet.db"};
        args.insert(args.end(), images.begin(), images.end());
        std::ostringstream out, err;
        ASSERT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();
        args[0] = mRoot + "/fleet.jsonl";
        args.insert(args.begin(), {"--format", "jsonl"});
        ASSERT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();
        std::string error;
        ASSERT_TRUE(mServer.load(mRoot + "/fleet.jsonl", &error)) << error;

        ProgramRun counted = mServer.client({"--query",
                                             "SELECT (SELECT count() FROM images), (SELECT "
                                             "count() FROM records), (SELECT count() FROM "
                                             "occurrences)"});
        EXPECT_EQ(tsvRows(counted.out), queryRows(mRoot + "/fleet.db",
                                                  "SELECT (SELECT count(*) FROM images), (SELECT "
                                                  "count(*) FROM records), (SELECT count(*) FROM "
                                                  "occurrences)"));
        mAnswers.clear();
        for (const std::string& question : fleetQuestions()) {
            std::string query = question;
            query.pop_back();  // the ';' ends a statement for sqlite3, clickhouse-client wants none
            ProgramRun answered = mServer.client({"--format", "TabSeparated", "--query", query});
            ASSERT_EQ(answered.exitCode, 0) << query << answered.err;
            EXPECT_EQ(tsvRows(answered.out), queryRows(mRoot + "/fleet.db", question)) << query;
            mAnswers.push_back(tsvRows(answered.out));
        }
    }

    ClickHouseServer mServer;
    std::vector<Rows> mAnswers;
};

TEST_F(ExportClickHouseTest, TheQuestionsAnswerAsInSqlite) {
    expectTheSameAnswers(writeFleet(mRoot));
    EXPECT_EQ(mAnswers, kFleetAnswers);
}

// A generated fleet: non-UTF-8 and long descriptions, mirrors, many builds, many rows.
TEST_F(ExportClickHouseTest, AGeneratedFleetAnswersAsInSqlite) {
    zufleet::FleetSummary summary;
    std::string error;
    ASSERT_TRUE(zufleet::writeFleet(1, 200, mRoot + "/generated", 2, &summary, &error)) << error;
    std::vector<std::string> images;
    for (int i = 1; i <= 200; ++i)
        images.push_back(format("%s/generated/phone-%06d", mRoot.c_str(), i));
    expectTheSameAnswers(images);
    ASSERT_EQ(mAnswers.size(), 3u);
    EXPECT_EQ(mAnswers[1].size(), 10u);
    EXPECT_EQ(mAnswers[2].size(), 20u);
}

}  // namespace
}  // namespace testing
}  // namespace android
