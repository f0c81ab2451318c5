// A local clickhouse-server for the export's ClickHouse suite and benchmark: Debian's
// clickhouse-server on a free loopback port with its data, logs and configuration in a folder of
// the caller's, and clickhouse-client calls to it under a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "ExportTestSupport.h"

namespace android {
namespace testing {

class ClickHouseServer {
public:
    // The programs in PATH; empty() when either is missing.
    ClickHouseServer();
    ~ClickHouseServer() { stop(); }
    ClickHouseServer(const ClickHouseServer&) = delete;
    ClickHouseServer& operator=(const ClickHouseServer&) = delete;

    bool installed() const { return !mServerProgram.empty() && !mClientProgram.empty(); }
    // Starts the server with its files in |dir| (a few tries, for a port taken meanwhile) and
    // waits up to 30 s for it to answer; false when it did not (its error log is |dir|/
    // server.err.log).
    bool start(const std::string& dir);
    // Stops it (SIGTERM, then SIGKILL after 20 s) and reaps it.
    void stop();

    // Runs clickhouse-client with |args| against the server, standard input from |input|.
    ProgramRun client(const std::vector<std::string>& args, const std::string& input = "",
                      std::chrono::seconds limit = std::chrono::seconds(30)) const;
    // Creates the tables of tools/zudiagnose/export-clickhouse.sql; false with |error|.
    bool createTables(std::string* error) const;
    // Loads each table's lines of the JSON Lines file |jsonl| as the README does (grep picks a
    // table's lines, INSERT ... FORMAT JSONEachRow); false with |error|.
    bool load(const std::string& jsonl, std::string* error) const;

private:
    bool startOnce(const std::string& dir);

    std::string mServerProgram, mClientProgram, mDir;
    pid_t mServer = -1;
    int mPort = -1;
};

// ClickHouse's TabSeparated output as rows; \N is NULL.
std::vector<std::vector<std::string>> tsvRows(const std::string& text);

}  // namespace testing
}  // namespace android
