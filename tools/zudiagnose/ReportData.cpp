/*
 * Fills a ReportData from an open export database by running six queries in a fixed order. They
 * are joined with &&, so the first failure skips the rest and leaves in |data| what was read
 * before it. forEachRow prepares and steps each query, and a lambda per query copies the columns
 * it selected by position. The column order in the SQL and the indexes in the lambda must
 * therefore change together.
 */
#include "ReportData.h"

#include "Sqlite.h"

namespace zudiagnose {

namespace {

// Two values overflow only when they have the same sign, so the sign of |b| alone tells which end
// was passed: INT64_MAX + 1 stays INT64_MAX, INT64_MIN + -1 stays INT64_MIN.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// Runs |sql| with |limit| bound to ?1 (when not 0) and hands each row to |row|.
template <typename Row>
bool forEachRow(sqlite3* db, const char* sql, int64_t limit, Row row, std::string* error) {
    Statement statement;
    if (!statement.prepare(db, sql, error)) return false;
    if (limit > 0) statement.bind(1, limit);
    int result;
    while ((result = statement.step()) == SQLITE_ROW) row(statement);
    // The loop ends on SQLITE_DONE or on an error code; rows handed over before an error stay with
    // the caller.
    if (result != SQLITE_DONE) *error = sqliteError(db);
    return result == SQLITE_DONE;
}

ReportOccurrence occurrenceOf(Statement& s) {
    return {s.text(0), s.integer(1), s.integer(2), s.text(3), s.text(4)};
}

}  // namespace

bool readReportData(sqlite3* db, ReportData* data, std::string* error) {
    bool read =
        forEachRow(
            db, "SELECT count(*) FROM images", 0,
            [&](Statement& s) { data->deviceCount = s.integer(0); }, error) &&
        forEachRow(
            db,
            "SELECT device, source, current_version, last_version, read_at, mirror_agrees "
            "FROM images ORDER BY device LIMIT ?1",
            kReportDeviceLimit,
            [&](Statement& s) {
                std::optional<bool> agrees;
                // integer() would read a NULL as 0, which would show as a mirror that differs, so
                // NULL is tested first.
                if (!s.isNull(5)) agrees = s.integer(5) != 0;
                data->devices.push_back(
                    {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), agrees});
            },
            error) &&
        // Highest total first within a type, so the first row of a type names its top device.
        forEachRow(
            db,
            "SELECT type, name, device, current_ver_count, last_ver_count, issue_count "
            "FROM records ORDER BY type, issue_count DESC, device",
            0,
            [&](Statement& s) {
                int64_t type = s.integer(0);
                // The rows arrive sorted by type, so comparing with the last entry is enough to
                // group them. Rows (3, a, 9), (3, b, 4), (5, a, 1) give type 3 with total 13, 2
                // devices and top device a with 9, then type 5.
                if (data->types.empty() || data->types.back().type != type) {
                    ReportType first;
                    first.type = type;
                    first.name = s.text(1);
                    first.topDevice = s.text(2);
                    first.topTotal = s.integer(5);
                    data->types.push_back(first);
                }
                // Taken after the push_back, which may move the elements.
                ReportType& sums = data->types.back();
                sums.currentVersion = saturatingAdd(sums.currentVersion, s.integer(3));
                sums.lastVersion = saturatingAdd(sums.lastVersion, s.integer(4));
                sums.total = saturatingAdd(sums.total, s.integer(5));
                ++sums.devices;
            },
            error) &&
        forEachRow(
            db, "SELECT count(*) FROM occurrences", 0,
            [&](Statement& s) { data->occurrenceCount = s.integer(0); }, error) &&
        forEachRow(
            db,
            "SELECT device, type, slot, time, description FROM occurrences "
            "ORDER BY time DESC, device, type, slot LIMIT ?1",
            kReportTimelineLimit, [&](Statement& s) { data->timeline.push_back(occurrenceOf(s)); },
            error) &&
        forEachRow(
            db,
            "SELECT device, type, slot, time, description FROM occurrences "
            "WHERE description <> '' ORDER BY time DESC, device, type, slot LIMIT ?1",
            kReportDescriptionLimit, [&](Statement& s) { data->latest.push_back(occurrenceOf(s)); },
            error);
    if (!read) *error = "cannot read the export database: " + *error;
    return read;
}

}  // namespace zudiagnose
