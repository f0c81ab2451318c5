#include "ReportPulls.h"

namespace zudiagnose {

namespace {

// An occurrence that several pulls of one device hold (in whatever slot) is kept once.
constexpr const char kSchema[] =
    "CREATE TABLE pulls (device TEXT NOT NULL, source TEXT NOT NULL, current_version TEXT NOT "
    "NULL, last_version TEXT NOT NULL, read_at TEXT NOT NULL, mirror_agrees INTEGER);"
    "CREATE TABLE counts (device TEXT NOT NULL, type INTEGER NOT NULL, build TEXT NOT NULL,"
    " count INTEGER NOT NULL);"
    "CREATE TABLE names (type INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE occurrences (device TEXT NOT NULL, type INTEGER NOT NULL, time TEXT NOT NULL,"
    " description TEXT NOT NULL, UNIQUE (device, type, time, description));";

// Runs |select| on |from| and |insert| on |to| once per row, with the row's columns bound in
// their order to ?1, ?2, ...; |columns| says how many.
bool copyRows(sqlite3* from, const char* select, sqlite3* to, const char* insert, int columns,
              std::string* error) {
    Statement reading, writing;
    if (!reading.prepare(from, select, error) || !writing.prepare(to, insert, error)) return false;
    int result;
    while ((result = reading.step()) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            if (reading.isNull(column)) {
                writing.bindNull(column + 1);
            } else if (reading.isInteger(column)) {
                writing.bind(column + 1, reading.integer(column));
            } else {
                writing.bind(column + 1, reading.text(column));
            }
        }
        if (!writing.run(error)) return false;
    }
    if (result != SQLITE_DONE) *error = sqliteError(from);
    return result == SQLITE_DONE;
}

}  // namespace

bool ReportPulls::open(std::string* error) {
    sqlite3* db = nullptr;
    int opened =
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    mDb.reset(db);
    if (opened != SQLITE_OK) {
        *error = db != nullptr ? sqliteError(db) : "out of memory";
        return false;
    }
    return execute(db, kSchema, error);
}

bool ReportPulls::addExport(sqlite3* exportDb, std::string* error) {
    sqlite3* db = mDb.get();
    return execute(db, "BEGIN", error) &&
           copyRows(exportDb,
                    "SELECT device, source, current_version, last_version, read_at, "
                    "mirror_agrees FROM images",
                    db, "INSERT INTO pulls VALUES (?1, ?2, ?3, ?4, ?5, ?6)", 6, error) &&
           // The current-version count in the current build; the last-version count in the
           // last build, when the image has one (a device never updated has none).
           copyRows(exportDb,
                    "SELECT r.device, r.type, i.current_version, r.current_ver_count FROM "
                    "records r JOIN images i ON i.device = r.device UNION ALL "
                    "SELECT r.device, r.type, i.last_version, r.last_ver_count FROM records r "
                    "JOIN images i ON i.device = r.device "
                    "WHERE i.last_version <> '' OR r.last_ver_count <> 0",
                    db, "INSERT INTO counts VALUES (?1, ?2, ?3, ?4)", 4, error) &&
           copyRows(exportDb, "SELECT DISTINCT type, name FROM records WHERE name IS NOT NULL", db,
                    "INSERT OR IGNORE INTO names VALUES (?1, ?2)", 2, error) &&
           copyRows(exportDb, "SELECT device, type, time, description FROM occurrences", db,
                    "INSERT OR IGNORE INTO occurrences VALUES (?1, ?2, ?3, ?4)", 4, error) &&
           execute(db, "COMMIT", error);
}

}  // namespace zudiagnose
