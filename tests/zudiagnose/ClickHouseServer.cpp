/*
 * Runs a clickhouse-server as a child process and talks to it through clickhouse-client. start()
 * repeats startOnce(), which writes the configuration, forks the server and polls it with a query;
 * createTables() and then load() need the server it leaves running. mPort and mServer tie the
 * steps together: client() and load() connect to the port of the latest try, and stop() signals
 * and reaps the child. tsvRows() turns the client's output into rows a test can compare.
 */
#include "ClickHouseServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {

namespace {

// A port on 127.0.0.1 that nothing listened on a moment ago.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    // The port left at 0 lets the kernel pick a free one, and getsockname tells which. The socket
    // is closed before the server binds that port, so another process can take it in between;
    // start() tries again for that case.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

// ClickHouse's TabSeparated text of one value; \N is NULL.
std::string fromTsv(const std::string& field) {
    // Compared before unescaping: a stored backslash followed by N arrives with its backslash
    // doubled, so it does not match and stays text.
    if (field == "\\N") return "NULL";
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has nothing to escape and is kept.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> tsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    // Splits first and unescapes afterwards: a tab or newline inside a value arrives as \t or \n,
    // so the raw characters are separators.
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) row.push_back(fromTsv(field));
        rows.push_back(row);
    }
    return rows;
}

ClickHouseServer::ClickHouseServer()
    : mServerProgram(findProgram({"clickhouse-server"})),
      mClientProgram(findProgram({"clickhouse-client"})) {}

bool ClickHouseServer::start(const std::string& dir) {
    // Each try takes a new port and rewrites the configuration with it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(dir)) return true;
    }
    return false;
}

bool ClickHouseServer::startOnce(const std::string& dir) {
    mDir = dir;
    mPort = freeLoopbackPort();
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
                  "/data/</path>\n<tmp_path>" + dir + "/tmp/</tmp_path>\n<user_files_path>" + dir +
                  "/user_files/</user_files_path>\n<format_schema_path>" + dir +
                  "/format_schemas/</format_schema_path>\n"
                  "<mark_cache_size>67108864</mark_cache_size>\n"
                  "<uncompressed_cache_size>67108864</uncompressed_cache_size>\n"
                  "<users_config>" +
                  dir +
                  "/users.xml</users_config>\n<default_profile>default</default_profile>\n"
                  "<default_database>default</default_database>\n</yandex>\n");
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execl(mServerProgram.c_str(), mServerProgram.c_str(),
              ("--config-file=" + dir + "/config.xml").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Repeats the child's own call, so the group exists whichever process runs first; stop()
    // signals the whole group. It fails harmlessly once the child has called exec, as the child
    // has set its group by then.
    setpgid(child, child);
    mServer = child;
    int status = 0;
    bool exited = false;
    bool ready = waitUntil(
        [&] {
            // The assignment also ends the wait, so a server that dies at once, or exits 127
            // because exec failed, does not cost the full 30 s.
            if (waitpid(child, &status, WNOHANG) == child) return exited = true;
            return client({"--query", "SELECT 1"}).exitCode == 0;
        },
        std::chrono::seconds(30));
    // The wait also succeeds on an early exit, hence both flags. An exited child is already
    // reaped, so stop() is left for one that still runs but never answered.
    if (ready && !exited) return true;
    if (!exited) stop();
    mServer = -1;
    return false;
}

void ClickHouseServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop. It also
    // protects the negation below: -1 would become process 1, and 0 would mean the caller's own
    // group.
    if (mServer <= 0) return;
    kill(-mServer, SIGTERM);
    int status = 0;
    if (!waitUntil([&] { return waitpid(mServer, &status, WNOHANG) == mServer; },
                   std::chrono::seconds(20))) {
        // SIGKILL cannot be caught, so the wait that follows may block.
        kill(-mServer, SIGKILL);
        waitpid(mServer, &status, 0);
    }
    mServer = -1;
}

ProgramRun ClickHouseServer::client(const std::vector<std::string>& args, const std::string& input,
                                    std::chrono::seconds limit) const {
    std::vector<std::string> argv = {mClientProgram, "--host", "127.0.0.1", "--port",
                                     std::to_string(mPort)};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, mDir, limit, input);
}

bool ClickHouseServer::createTables(std::string* error) const {
    // One statement at a time, as clickhouse-client takes them.
    std::istringstream schema(sourceFile("tools/zudiagnose/export-clickhouse.sql"));
    std::string statement, line;
    while (std::getline(schema, line)) {
        if (line.rfind("--", 0) == 0) continue;
        statement += line + "\n";
        // A ';' anywhere in a line ends the statement with that line, so the schema must not put
        // two statements on one line or a ';' inside a statement. Text after the last such line is
        // not sent.
        if (line.find(';') == std::string::npos) continue;
        ProgramRun created = client({"--query", statement});
        if (created.exitCode != 0) {
            *error = statement + created.err;
            return false;
        }
        statement.clear();
    }
    return true;
}

bool ClickHouseServer::load(const std::string& jsonl, std::string* error) const {
    // The pattern is anchored, so a line counts for a table only when it begins with
    // {"table":"images" or the like: "table" has to be the first key, written without spaces.
    for (const char* table : {"images", "records", "occurrences"}) {
        // The README's line: grep picks the table's lines, the client inserts them.
        const std::string command = "grep '^{\"table\":\"" + std::string(table) + "\"' '" + jsonl +
                                    "' | '" + mClientProgram + "' --host 127.0.0.1 --port " +
                                    std::to_string(mPort) +
                                    " --input_format_skip_unknown_fields=1 --query \"INSERT INTO " +
                                    table + " FORMAT JSONEachRow\"";
        // The pipe needs a shell, so this goes past client() and repeats its connection options.
        // The exit code is that of the client, the pipe's last command; grep's own status is not
        // seen. The limit is an hour, as a large file can outlast client()'s default of 30 s.
        ProgramRun loaded = runProgram({"sh", "-c", command}, mDir, std::chrono::seconds(3600));
        if (loaded.exitCode != 0) {
            *error = std::string(table) + ": " + loaded.err;
            // Tables loaded before the failing one keep their rows.
            return false;
        }
    }
    return true;
}

}  // namespace testing
}  // namespace android
