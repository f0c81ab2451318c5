// Hand-made diagnose images with known counts for the export and report suites, the fleet of
// three devices they share, and running programs (zudiagnose, sqlite queries, browsers,
// ClickHouse) under a time limit.
#pragma once

#include <IssueStorageItem.h>
#include <sqlite3.h>
#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

namespace android {
namespace testing {

struct HandOccurrence {
    std::string time;
    std::string description;
};

struct HandRecord {
    int32_t type;
    int64_t total;
    int64_t currentVersion;
    int64_t lastVersion;
    std::vector<HandOccurrence> occurrences;  // newest first, at most ten
};

// An image of versions |current| and |last| holding |records|: mType set, the first time the
// oldest occurrence's, mLastTotalCount = total - currentVersion so the invariants hold.
DiagImage handMadeImage(const std::string& current, const std::string& last,
                        const std::vector<HandRecord>& records);
void writeImage(const std::string& path, const DiagImage& image);

// The fleet: three devices, "phone-a", "phone-b" and "phone-c", written into |dir|; returns
// their paths. The three questions' answers are kFleetAnswers.
std::vector<std::string> writeFleet(const std::string& dir);
// The rows the three questions of tools/zudiagnose/export-questions.sql give for the fleet.
extern const std::vector<std::vector<std::vector<std::string>>> kFleetAnswers;

// The three questions, as the tree holds them.
std::vector<std::string> fleetQuestions();
std::string sourceFile(const std::string& relative);

// The rows of |sql| on |db|, each column as text and NULL as "NULL"; fails the test on error.
std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql);
std::vector<std::vector<std::string>> queryRows(const std::string& dbPath, const std::string& sql);

struct ProgramRun {
    int exitCode;  // -1 when it did not end in time or ended by a signal
    std::string out;
    std::string err;
};
// Runs |argv| in a process group of its own with standard input from |input| (or /dev/null),
// killing the group when |limit| passes. Output goes through files in |scratch|.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& scratch,
                      std::chrono::milliseconds limit, const std::string& input = "");

// The first of |names| found as an executable in PATH (or as given, when absolute); "".
std::string findProgram(const std::vector<std::string>& names);

}  // namespace testing
}  // namespace android
