// The JSON Lines of zudiagnose export loaded into a real ClickHouse (Debian's clickhouse-server
// on a loopback port, its data in the test's folder), with the tables of
// tools/zudiagnose/export-clickhouse.sql and INSERT ... FORMAT JSONEachRow as the README shows:
// the three questions answer exactly as they do in SQLite. Label "clickhouse"; without
// ClickHouse the suite skips, saying so.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "ExportCommand.h"
#include "ExportTestSupport.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The limit of each single client run, the probes during start-up included.
constexpr auto kClientLimit = std::chrono::seconds(30);

// A port on 127.0.0.1 that nothing listened on a moment ago.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    // The address still has port 0, which makes the kernel pick a free port at bind; getsockname
    // then tells which. Any failure leaves the answer at -1.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // The port is free again from here until the server binds it, so another process can take it
    // in between; SetUp's further attempts cover that.
    if (fd >= 0) close(fd);
    return port;
}

// ClickHouse's TabSeparated text of one value; \N is NULL.
std::string fromTsv(const std::string& field) {
    // Only a whole field of \N is NULL. A text value made of those two characters arrives with its
    // backslash doubled and is unescaped below.
    if (field == "\\N") return "NULL";
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        // The escaped character is consumed together with its backslash, so in a\\tb the second
        // backslash is not taken for the start of a tab: the result is a, one backslash, t, b.
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
    }
    return out;
}

// Splits before it unescapes: a tab or newline inside a value arrives as \t or \n, so a raw one is
// a separator.
Rows tsvRows(const std::string& text) {
    Rows rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) row.push_back(fromTsv(field));
        rows.push_back(row);
    }
    return rows;
}

// Gives each test a server of its own, with configuration, logs and data under mRoot. mServer is
// above 0 only while there is a child to stop, and client() talks to whatever listens on mPort.
class ExportClickHouseTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        mServerProgram = findProgram({"clickhouse-server"});
        mClientProgram = findProgram({"clickhouse-client"});
        if (mServerProgram.empty() || mClientProgram.empty()) {
            GTEST_SKIP() << "no clickhouse-server and clickhouse-client in PATH "
                            "(Debian packages them: apt-get install clickhouse-server "
                            "clickhouse-client)";
        }
        // Each attempt picks a new port, so losing one to another process costs one attempt and
        // not the test.
        for (int attempt = 0; attempt < 3 && mServer <= 0; ++attempt) startServer();
        ASSERT_GT(mServer, 0) << "clickhouse-server did not start: "
                              << readFile(mRoot + "/clickhouse/server.err.log");
    }

    void TearDown() override {
        // Comes first because the server's files lie under mRoot, which belongs to the base class.
        // After a skip mServer is still -1 and this does nothing.
        stopServer();
        DeviceRootTest::TearDown();
    }

    void startServer() {
        mPort = freeLoopbackPort();
        const std::string dir = mRoot + "/clickhouse";
        makeDirs(dir + "/data");
        writeFile(dir + "/users.xml",
                  "<?xml version=\"1.0\"?>\n<yandex>\n<profiles><default></default></profiles>\n"
                  "<users><default><password></password><networks><ip>127.0.0.1</ip>"
                  "</networks><profile>default</profile><quota>default</quota></default>"
                  "</users>\n<quotas><default></default></quotas>\n</yandex>\n");
        writeFile(dir + "/config.xml",
                  "<?xml version=\"1.0\"?>\n<yandex>\n<logger><level>warning</level><log>" + dir +
                      "/server.log</log><errorlog>" + dir +
                      "/server.err.log</errorlog><console>0</console></logger>\n"
                      "<listen_host>127.0.0.1</listen_host>\n<tcp_port>" +
                      std::to_string(mPort) + "</tcp_port>\n<path>" + dir +
                      "/data/</path>\n<tmp_path>" + dir + "/tmp/</tmp_path>\n<user_files_path>" +
                      dir + "/user_files/</user_files_path>\n<format_schema_path>" + dir +
                      "/format_schemas/</format_schema_path>\n"
                      "<mark_cache_size>67108864</mark_cache_size>\n"
                      "<uncompressed_cache_size>67108864</uncompressed_cache_size>\n"
                      "<users_config>" +
                      dir +
                      "/users.xml</users_config>\n<default_profile>default</default_profile>\n"
                      "<default_database>default</default_database>\n</yandex>\n");
        pid_t child = fork();
        if (child == 0) {
            // The server leads a process group of its own, so that stopServer can signal it
            // together with processes it starts, without hitting the test binary.
            setpgid(0, 0);
            execl(mServerProgram.c_str(), mServerProgram.c_str(),
                  ("--config-file=" + dir + "/config.xml").c_str(), static_cast<char*>(nullptr));
            // Reached only when the exec failed. _exit keeps the forked copy from running on as a
            // second test process; the parent sees it as a server that exited.
            _exit(127);
        }
        // Set on both sides of the fork because either may run first; the group then exists before
        // anything is sent to it. If the child has already called exec this call fails, but by
        // then the child has made the group itself.
        setpgid(child, child);
        mServer = child;
        int status = 0;
        bool exited = false;
        bool ready = waitUntil(
            [&] {
                // A server that exits ends the wait at once instead of using up the 30 seconds;
                // the same call reaps it.
                if (waitpid(child, &status, WNOHANG) == child) return exited = true;
                return client({"--query", "SELECT 1"}).exitCode == 0;
            },
            std::chrono::seconds(30));
        // ready is also true when the server exited, so both are looked at. An exited child is
        // already reaped and its pid may be reused: it must not be signalled, only forgotten.
        if (!ready || exited) {
            if (!exited) stopServer();
            mServer = -1;
        }
    }

    void stopServer() {
        if (mServer <= 0) return;
        // The minus sign addresses the whole process group.
        kill(-mServer, SIGTERM);
        int status = 0;
        // Polling with WNOHANG reaps the server as soon as it ends. After 20 seconds SIGKILL
        // follows, which cannot be ignored, so the blocking wait after it is short.
        if (!waitUntil([&] { return waitpid(mServer, &status, WNOHANG) == mServer; },
                       std::chrono::seconds(20))) {
            kill(-mServer, SIGKILL);
            waitpid(mServer, &status, 0);
        }
        mServer = -1;
    }

    // |input| is the path of a file for the client to read, not the text itself.
    ProgramRun client(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> argv = {mClientProgram, "--host", "127.0.0.1", "--port",
                                         std::to_string(mPort)};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, mRoot, kClientLimit, input);
    }

    std::string mServerProgram, mClientProgram;
    pid_t mServer = -1;
    int mPort = -1;
};

TEST_F(ExportClickHouseTest, TheQuestionsAnswerAsInSqlite) {
    const std::vector<std::string> fleet = writeFleet(mRoot);
    std::vector<std::string> args = {mRoot + "/fleet.db"};
    args.insert(args.end(), fleet.begin(), fleet.end());
    std::ostringstream out, err;
    ASSERT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();
    // The first word is where the export goes, so the same images are now written as JSON Lines.
    // The option is then put in front, as it must come before the destination.
    args[0] = mRoot + "/fleet.jsonl";
    args.insert(args.begin(), {"--format", "jsonl"});
    ASSERT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();

    // The tables of the tree's schema file, one statement at a time.
    std::istringstream schema(sourceFile("tools/zudiagnose/export-clickhouse.sql"));
    std::string statement, line;
    while (std::getline(schema, line)) {
        // Comment lines are dropped first, since a ';' in one would end the statement too early.
        if (line.rfind("--", 0) == 0) continue;
        statement += line + "\n";
        // A statement runs up to the first line that holds a ';', so the schema file may not put
        // two on one line.
        if (line.find(';') == std::string::npos) continue;
        ProgramRun created = client({"--query", statement});
        ASSERT_EQ(created.exitCode, 0) << statement << created.err;
        statement.clear();
    }
    // Each table's lines, as the README's grep picks them.
    std::istringstream lines(readFile(mRoot + "/fleet.jsonl"));
    std::map<std::string, std::string> byTable;
    while (std::getline(lines, line)) {
        for (const char* table : {"images", "records", "occurrences"}) {
            // Matches the start of the line, so "table" has to be the first key the export writes.
            if (line.rfind(std::string("{\"table\":\"") + table + "\"", 0) == 0) {
                byTable[table] += line + "\n";
            }
        }
    }
    for (const auto& [table, rows] : byTable) {
        const std::string input = mRoot + "/" + table + ".jsonl";
        writeFile(input, rows);
        // The lines keep their "table" key, which says where a row belongs and is not one of its
        // columns; the setting makes ClickHouse pass over it.
        ProgramRun loaded = client({"--input_format_skip_unknown_fields=1", "--query",
                                    "INSERT INTO " + table + " FORMAT JSONEachRow"},
                                   input);
        ASSERT_EQ(loaded.exitCode, 0) << table << ": " << loaded.err;
    }
    // Compares the row counts before the questions, so that rows lost in loading show as such and
    // not as a puzzling answer.
    ProgramRun counted = client({"--query",
                                 "SELECT (SELECT count() FROM images), (SELECT count() FROM "
                                 "records), (SELECT count() FROM occurrences)"});
    EXPECT_EQ(tsvRows(counted.out), queryRows(mRoot + "/fleet.db",
                                              "SELECT (SELECT count(*) FROM images), (SELECT "
                                              "count(*) FROM records), (SELECT count(*) FROM "
                                              "occurrences)"));

    const std::vector<std::string> questions = fleetQuestions();
    // Must hold before the loop, which indexes both lists with i.
    ASSERT_EQ(questions.size(), kFleetAnswers.size());
    for (size_t i = 0; i < questions.size(); ++i) {
        std::string query = questions[i];
        query.pop_back();  // the ';' ends a statement for sqlite3, clickhouse-client wants none
        ProgramRun answered = client({"--format", "TabSeparated", "--query", query});
        ASSERT_EQ(answered.exitCode, 0) << query << answered.err;
        // The first check compares the two databases, the second holds the answer to fixed values,
        // so both being wrong in the same way is caught too.
        EXPECT_EQ(tsvRows(answered.out), queryRows(mRoot + "/fleet.db", questions[i])) << query;
        EXPECT_EQ(tsvRows(answered.out), kFleetAnswers[i]) << query;
    }
}

}  // namespace
}  // namespace testing
}  // namespace android
