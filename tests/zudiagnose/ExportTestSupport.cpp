/*
 * Builds diagnose images in memory, writes them to disk as a small fleet of three devices, and
 * reads back what an export made of them. The fleet and kFleetAnswers belong together: the answers
 * are worked out by hand from the fleet's numbers, so a change to one needs a change to the other.
 * Query results are turned into plain strings so that tests can compare them with literals.
 * Programs run as child processes under a time limit, with their output collected in files.
 */
#include "ExportTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/DeviceRootTest.h"

namespace android {
namespace testing {

namespace {

// Cuts the text to N - 1 bytes and clears the field first, so it ends in a zero byte and nothing
// of a former value remains behind a shorter one.
template <size_t N>
void putText(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

DiagImage handMadeImage(const std::string& current, const std::string& last,
                        const std::vector<HandRecord>& records) {
    DiagImage image;
    // Images are written and compared as raw bytes, so every byte has to be set, including those
    // of records no test fills in.
    memset(&image, 0, sizeof(image));
    putText(image.header.CurrentVersion, current);
    putText(image.header.LastVersion, last);
    for (const HandRecord& spec : records) {
        // Types count from 1 and the array from 0: type 42 goes to records[41]. The type is not
        // checked, so a spec with 0 or a type past the array would write outside it.
        IssueStorageItem& record = image.records[spec.type - 1];
        record.mType = spec.type;
        // Occurrences are listed newest first, so the last one gives the first time.
        if (!spec.occurrences.empty()) putText(record.mFirsttime, spec.occurrences.back().time);
        for (size_t slot = 0; slot < spec.occurrences.size() && slot < kHistorySlots; ++slot) {
            putText(record.mTimeArray[slot], spec.occurrences[slot].time);
            putText(record.mIssueDesc[slot], spec.occurrences[slot].description);
        }
        record.mIssueCount = spec.total;
        record.mCurrentVerCount = spec.currentVersion;
        record.mLastVerCount = spec.lastVersion;
        // What was counted before the current version: phone-b's type 1 has 12 - 10 = 2.
        record.mLastTotalCount = spec.total - spec.currentVersion;
    }
    return image;
}

void writeImage(const std::string& path, const DiagImage& image) {
    writeFile(path, std::string(reinterpret_cast<const char*>(&image), sizeof(image)));
}

// The file names matter, since the export takes them as device names. The paths come back in the
// order phone-a, phone-b, phone-c, which tests use as indexes 0 to 2.
std::vector<std::string> writeFleet(const std::string& dir) {
    const std::vector<std::pair<std::string, DiagImage>> fleet = {
        {"phone-a",
         handMadeImage(
             "V2.0", "V1.0",
             {{1, 7, 4, 3, {{"2024-05-02 10:00:00", "restart"}, {"2024-05-01 09:00:00", ""}}},
              {3,
               5,
               4,
               1,
               {{"2024-05-03 12:00:00", "modem <crashed> & \"died\""},
                {"2024-05-01 08:00:00", "modem again"}}},
              {42, 2, 0, 2, {}}})},
        {"phone-b",
         handMadeImage("V2.0", "V1.0",
                       {{1, 12, 10, 2, {{"2024-05-04 11:11:11", "<script>alert(1)</script>"}}},
                        {3, 1, 0, 1, {{"2024-04-30 07:00:00", "old crash"}}},
                        {89, 3, 3, 0, {{"2024-05-05 05:05:05", "battery \xe9 health"}}}})},
        {"phone-c", handMadeImage("V1.0", "V0.9", {{1, 7, 7, 0, {}}})},
    };
    std::vector<std::string> paths;
    for (const auto& [name, image] : fleet) {
        paths.push_back(dir + "/" + name);
        writeImage(paths.back(), image);
    }
    return paths;
}

const std::vector<std::vector<std::vector<std::string>>> kFleetAnswers = {
    // Grew, per step: phone-c's type 1 from 0 to 7 (V0.9 to V1.0); on phone-a and phone-b
    // (V1.0 to V2.0) type 1 from 5 to 14, type 89 from 0 to 3, type 3 from 2 to 4; 42 shrank.
    {{"V0.9", "V1.0", "1", "ISSUE_TOTAL_RESTART", "0", "7"},
     {"V1.0", "V2.0", "1", "ISSUE_TOTAL_RESTART", "5", "14"},
     {"V1.0", "V2.0", "89", "ISSUE_BMS_BATTERY_HEALTH", "0", "3"},
     {"V1.0", "V2.0", "3", "ISSUE_CRASH_MODEM", "2", "4"}},
    // Restarts: a tie of 7 goes by name.
    {{"phone-b", "12"}, {"phone-a", "7"}, {"phone-c", "7"}},
    // Descriptions of type 3, newest first; the empty one of type 1 is not asked for.
    {{"2024-05-03 12:00:00", "phone-a", "modem <crashed> & \"died\""},
     {"2024-05-01 08:00:00", "phone-a", "modem again"},
     {"2024-04-30 07:00:00", "phone-b", "old crash"}},
};

std::string sourceFile(const std::string& relative) {
    return readFile(std::string(ZU_SOURCE_DIR) + "/" + relative);
}

std::vector<std::string> fleetQuestions() {
    std::istringstream lines(sourceFile("tools/zudiagnose/export-questions.sql"));
    std::vector<std::string> questions;
    std::string line;
    while (std::getline(lines, line)) {
        // Only a line that starts with SELECT counts, so each query has to stand on a single line
        // without indentation.
        if (line.rfind("SELECT", 0) == 0) questions.push_back(line);
    }
    return questions;
}

std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return rows;
    }
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const unsigned char* text = sqlite3_column_text(statement, i);
            // The result is a C string, so a value is cut at a NUL byte, and a stored text "NULL"
            // looks the same as SQL NULL.
            row.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
    }
    // The loop also ends on an error, which would otherwise pass as a shorter result.
    if (result != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rows;
}

std::vector<std::vector<std::string>> queryRows(const std::string& dbPath, const std::string& sql) {
    sqlite3* db = nullptr;
    // Read-only also means that a missing database is a failure here and is not created empty.
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << dbPath;
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // too.
        sqlite3_close(db);
        return {};
    }
    auto rows = queryRows(db, sql);
    sqlite3_close(db);
    return rows;
}

// input is the path of a file for standard input, not the text itself; when empty, the program
// reads /dev/null.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& scratch,
                      std::chrono::milliseconds limit, const std::string& input) {
    const std::string out = scratch + "/program.out", err = scratch + "/program.err";
    pid_t child = fork();
    if (child == 0) {
        // A process group of its own lets the kill below reach whatever the program has started as
        // well.
        setpgid(0, 0);
        int inFd = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (inFd < 0 || outFd < 0 || errFd < 0) _exit(126);
        dup2(inFd, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        std::vector<std::string> words = argv;
        std::vector<char*> raw;
        for (std::string& word : words) raw.push_back(word.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        // Reached only when execvp fails; _exit leaves without running the exit handlers copied
        // from the test process.
        _exit(127);
    }
    setpgid(child, child);  // either side may get there first
    int status = 0;
    bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
        kill(-child, SIGKILL);
        // Collects the killed child, so that no zombie stays behind.
        waitpid(child, &status, 0);
    }
    // A program that ran out of time or died from a signal gives -1, which no normal exit can.
    return {ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

// The first name that can be run wins. A name starting with a slash is tried as it stands, the
// others in each directory of PATH; an empty result means none was found.
std::string findProgram(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.empty()) continue;
        if (name[0] == '/') {
            if (access(name.c_str(), X_OK) == 0) return name;
            continue;
        }
        const char* path = getenv("PATH");
        std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return "";
}

}  // namespace testing
}  // namespace android
