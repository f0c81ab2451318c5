/*
 * Fills a ReportData from the tables of the gathered pulls by a chain of SQL queries, each writing
 * its own part of the result. readReportData runs the chain and stops at the first query that
 * fails, which leaves the data partly filled. Within it readCounts calls readBuilds first, because
 * a count refers to its build by position in the sorted build list. versionBefore sets that order.
 */
#include "ReportData.h"

#include <ctype.h>

#include <algorithm>
#include <map>

#include "Sqlite.h"

namespace zudiagnose {

namespace {

// Runs |sql| with |limit| bound to ?1 (when not 0) and hands each row to |row|.
template <typename Row>
bool forEachRow(sqlite3* db, const char* sql, int64_t limit, Row row, std::string* error) {
    Statement statement;
    if (!statement.prepare(db, sql, error)) return false;
    // Callers pass 0 exactly for the SQL that has no ?1.
    if (limit > 0) statement.bind(1, limit);
    int result;
    while ((result = statement.step()) == SQLITE_ROW) row(statement);
    // The loop ends on anything that is not a row, and only SQLITE_DONE means that all rows were
    // seen. After an error the rows already handed over stay where |row| put them.
    if (result != SQLITE_DONE) *error = sqliteError(db);
    return result == SQLITE_DONE;
}

// Reads columns by position, so a query that uses it must select device, type, time, description
// in this order.
ReportOccurrence occurrenceOf(Statement& s) {
    return {s.text(0), s.integer(1), s.text(2), s.text(3)};
}

// Each device's count of a type in a build: the highest its pulls hold.
#define ZU_DEVICE_COUNTS                                                           \
    "WITH device_counts AS (SELECT type, build, device, MAX(count) AS count FROM " \
    "counts GROUP BY type, build, device HAVING MAX(count) <> 0) "

// A description that is only the type's name stands in for one (the start-up harvest's).
#define ZU_PLACEHOLDER                                   \
    "(o.description <> '' AND o.description = coalesce(" \
    "(SELECT name FROM names n WHERE n.type = o.type), ''))"

// A build is listed when a pull names it as current or last, or when a count belongs to it. An
// empty last version is skipped, an empty current one becomes the build "". Devices are counted
// once per build: one with current V10 and last V9, pulled twice, adds 1 to each.
bool readBuilds(sqlite3* db, ReportData* data, std::map<std::string, size_t>* index,
                std::string* error) {
    bool read = forEachRow(
        db,
        "SELECT build, count(DISTINCT device) FROM (SELECT device, current_version AS build "
        "FROM pulls UNION ALL SELECT device, last_version FROM pulls WHERE last_version <> '' "
        "UNION ALL SELECT device, build FROM counts) GROUP BY build",
        0,
        [&](Statement& s) {
            data->builds.push_back({s.text(0), s.integer(1)});
        },
        error);
    std::sort(
        data->builds.begin(), data->builds.end(),
        [](const ReportBuild& a, const ReportBuild& b) { return versionBefore(a.name, b.name); });
    // Positions are taken only after the sort, since ReportBuildCount::build is an index into the
    // sorted list.
    for (size_t i = 0; i < data->builds.size(); ++i) (*index)[data->builds[i].name] = i;
    return read;
}

// Takes each device's highest count first and sums over the devices after that, so repeated pulls
// are not added up. A device with pulls of 5 and 7 and another with 3 give a count of 10 on 2
// devices.
bool readCounts(sqlite3* db, ReportData* data, std::string* error) {
    std::map<std::string, size_t> buildIndex;
    std::map<int64_t, std::string> names;
    // Keyed by type and then by build position, so that walking the maps gives ascending types
    // with their builds in version order.
    std::map<int64_t, std::map<size_t, ReportBuildCount>> counts;
    bool read =
        readBuilds(db, data, &buildIndex, error) &&
        forEachRow(
            db, "SELECT type, name FROM names", 0,
            [&](Statement& s) { names[s.integer(0)] = s.text(1); }, error) &&
        forEachRow(
            db,
            ZU_DEVICE_COUNTS
            "SELECT type, build, SUM(count), COUNT(*) FROM device_counts GROUP BY type, build",
            0,
            [&](Statement& s) {
                // The name is found because readBuilds also lists the builds of the counts table;
                // operator[] would quietly give position 0 for an unknown one.
                ReportBuildCount& c = counts[s.integer(0)][buildIndex[s.text(1)]];
                c.build = buildIndex[s.text(1)];
                c.count = s.integer(2);
                c.devices = s.integer(3);
            },
            error) &&
        forEachRow(
            db,
            ZU_DEVICE_COUNTS
            ", ranked AS (SELECT type, build, device, count, ROW_NUMBER() OVER (PARTITION BY "
            "type, build ORDER BY count DESC, device) AS rank FROM device_counts) "
            "SELECT type, build, device, count FROM ranked WHERE rank <= ?1 "
            "ORDER BY type, build, rank",
            kReportHolderLimit,
            [&](Statement& s) {
                // Both queries start from the same device_counts, so the entry with its totals is
                // already there. Rows arrive by rank, and appending them keeps the highest count
                // first; equal counts are ranked by device name.
                counts[s.integer(0)][buildIndex[s.text(1)]].holders.push_back(
                    {s.text(2), s.integer(3)});
            },
            error);
    for (auto& [type, builds] : counts) {
        ReportType t;
        t.type = type;
        auto name = names.find(type);
        if (name != names.end()) t.name = name->second;
        for (auto& entry : builds) t.builds.push_back(std::move(entry.second));
        data->types.push_back(std::move(t));
    }
    return read;
}

}  // namespace

// Walks both names together, comparing runs of digits as numbers and other characters one by one.
// For "V9" and "V10" the V is equal, then "9" is shorter than "10", so V9 comes first. Digits are
// never converted to an integer, so a run of any length cannot overflow.
bool versionBefore(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isdigit(static_cast<unsigned char>(a[i])) &&
            isdigit(static_cast<unsigned char>(b[j]))) {
            size_t endA = i, endB = j;
            while (endA < a.size() && isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            // Leading zeros aside, the longer run of digits is the larger number.
            std::string x = a.substr(i, endA - i), y = b.substr(j, endB - j);
            // For a run of zeros only, find_first_not_of gives npos, and min turns that into the
            // whole length: "000" becomes "", "007" becomes "7".
            x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) return x.size() < y.size();
            // With equal lengths, comparing as text gives the numeric order.
            if (x != y) return x < y;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name has ended here, and the one with nothing left comes first: "V1" before "V1.2".
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Reached by names that differ only in leading zeros, such as "V01" and "V1". The plain
    // comparison still orders them, so two different names never count as equal in the sort.
    return a < b;
}

std::string typeLabel(int64_t type, const std::string& name) {
    return name.empty() ? "type " + std::to_string(type) : std::to_string(type) + " " + name;
}

bool readReportData(sqlite3* db, ReportData* data, std::string* error) {
    bool read =
        forEachRow(
            db, "SELECT count(*), count(DISTINCT device) FROM pulls", 0,
            [&](Statement& s) {
                data->pullCount = s.integer(0);
                data->deviceCount = s.integer(1);
            },
            error) &&
        forEachRow(
            db,
            "SELECT device, source, current_version, last_version, read_at, mirror_agrees "
            "FROM pulls ORDER BY device, read_at, source LIMIT ?1",
            kReportDeviceLimit,
            [&](Statement& s) {
                std::optional<bool> agrees;
                // NULL stays an empty optional, a third state beside true and false that the page
                // shows as "not given".
                if (!s.isNull(5)) agrees = s.integer(5) != 0;
                data->devices.push_back(
                    {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), agrees});
            },
            error) &&
        readCounts(db, data, error) &&
        forEachRow(
            db, "SELECT count(*), count(*) FILTER (WHERE " ZU_PLACEHOLDER ") FROM occurrences o", 0,
            [&](Statement& s) {
                // Both totals cover the whole table, unlike the limited lists read below. A type
                // without a name is compared with '', which the first half of the placeholder test
                // rules out, so its occurrences are not placeholders.
                data->occurrenceCount = s.integer(0);
                data->placeholderCount = s.integer(1);
            },
            error) &&
        forEachRow(
            db,
            "SELECT device, type, time, description FROM occurrences "
            "ORDER BY time DESC, device, type, description LIMIT ?1",
            kReportTimelineLimit, [&](Statement& s) { data->timeline.push_back(occurrenceOf(s)); },
            error) &&
        forEachRow(
            db,
            "SELECT device, type, time, description FROM occurrences o "
            "WHERE description <> '' AND NOT " ZU_PLACEHOLDER
            " ORDER BY time DESC, device, type, description LIMIT ?1",
            kReportDescriptionLimit, [&](Statement& s) { data->latest.push_back(occurrenceOf(s)); },
            error);
    if (!read) *error = "cannot read the export database: " + *error;
    return read;
}

}  // namespace zudiagnose
