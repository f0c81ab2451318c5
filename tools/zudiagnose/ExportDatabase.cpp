/*
 * Stores diagnose images as rows of a SQLite database, with one transaction around the whole
 * export and a savepoint around each image. open() must come first: it connects, begins the
 * transaction when writing, and lets checkSchema() create the tables or compare those found with a
 * fresh copy in memory. putImage() then takes one image per call; its first call prepares the
 * statements, which need the tables to exist. commit() ends the run, building a new database's
 * time index before the rows become permanent.
 */
#include "ExportDatabase.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "ExportSchemaSql.h"
#include "ImageText.h"

namespace zudiagnose {

namespace {

constexpr const char* kTables[] = {"images", "records", "occurrences"};

// The columns of |table| as "name type notnull pk" lines, to compare two databases' tables.
bool columnsOf(sqlite3* db, const char* table, std::vector<std::string>* columns,
               std::string* error) {
    Statement statement;
    if (!statement.prepare(db,
                           "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) "
                           "ORDER BY cid",
                           error)) {
        return false;
    }
    statement.bind(1, std::string(table));
    int result;
    while ((result = statement.step()) == SQLITE_ROW) {
        // A column x of type TEXT that is NOT NULL and first in the primary key becomes "x TEXT 1
        // 1". The lines follow cid, so the same columns in another order do not match.
        columns->push_back(statement.text(0) + " " + statement.text(1) + " " + statement.text(2) +
                           " " + statement.text(3));
    }
    if (result != SQLITE_DONE) *error = sqliteError(db);
    return result == SQLITE_DONE;
}

bool pragmaValue(sqlite3* db, const char* sql, int64_t* value, std::string* error) {
    Statement statement;
    if (!statement.prepare(db, sql, error)) return false;
    if (statement.step() != SQLITE_ROW) {
        *error = sqliteError(db);
        return false;
    }
    *value = statement.integer(0);
    return true;
}

}  // namespace

bool ExportDatabase::open(const std::string& path, Access access, std::string* error) {
    mPath = path;
    struct stat status;
    // lstat looks at a link itself, so a link is refused even when it leads to a regular file. A
    // path that does not exist fails the call and passes on, for kWrite to create.
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *error = "'" + path + "' is not a regular file";
        return false;
    }
    int flags = SQLITE_OPEN_NOFOLLOW |
                (access == Access::kWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                          : SQLITE_OPEN_READONLY);
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // sqlite3_open_v2 usually hands back a connection even when it fails, and that one has to be
    // closed too, so mDb takes it before |result| is tested.
    mDb.reset(db);
    if (result != SQLITE_OK) {
        *error = "cannot open '" + path + "': " + sqliteError(db);
        return false;
    }
    // With extended codes on, sqlite3_errcode may carry detail above its low byte; the test for
    // SQLITE_NOTADB below masks it off with 0xFF.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    std::string why;
    if (!execute(db, "PRAGMA foreign_keys = ON", &why) ||
        (access == Access::kWrite && !execute(db, "BEGIN IMMEDIATE", &why))) {
        *error = (sqlite3_errcode(db) & 0xFF) == SQLITE_NOTADB
                     ? "'" + path + "' is not a SQLite database"
                     : "cannot use '" + path + "': " + why;
        return false;
    }
    return checkSchema(access, error);
}

bool ExportDatabase::checkSchema(Access access, std::string* error) {
    sqlite3* db = mDb.get();
    int64_t applicationId = 0, version = 0, objects = 0;
    std::string why;
    if (!pragmaValue(db, "PRAGMA application_id", &applicationId, &why) ||
        !pragmaValue(db, "PRAGMA user_version", &version, &why) ||
        !pragmaValue(db, "SELECT count(*) FROM sqlite_schema", &objects, &why)) {
        *error = "cannot read '" + mPath + "': " + why;
        return false;
    }
    // A file just created and an empty one look alike here, with both ids and the object count 0.
    // Opened for reading, such a file goes on to the id check and is refused there.
    if (applicationId == 0 && version == 0 && objects == 0 && access == Access::kWrite) {
        // A new database gets its time index after its rows: one sort at the end costs a
        // third of an index entry written with each row.
        mTimeIndexAtCommit = true;
        // Both run in the transaction that open() began, so closing without commit() takes the
        // tables away again. The DROP fails unless the schema creates an index of exactly this
        // name, which commit() makes again.
        if (execute(db, kExportSchemaSql, &why) &&
            execute(db, "DROP INDEX occurrences_by_time", &why)) {
            return true;
        }
        *error = "cannot create the tables in '" + mPath + "': " + why;
        return false;
    }
    // Both numbers have to match, so an export with another schema version is refused too. The
    // message shows them in decimal: 0x5A554448 reads 1515537480.
    if (applicationId != kExportApplicationId || version != kExportSchemaVersion) {
        *error = "'" + mPath + "' is not a zudiagnose export database (application_id " +
                 std::to_string(applicationId) + ", user_version " + std::to_string(version) +
                 ", " + std::to_string(objects) + " schema objects; an export has application_id " +
                 std::to_string(kExportApplicationId) + ", user_version " +
                 std::to_string(kExportSchemaVersion) + ")";
        return false;
    }
    // The schema's own tables, made afresh in memory, are what the file's must match.
    sqlite3* reference = nullptr;
    sqlite3_open_v2(":memory:", &reference, SQLITE_OPEN_READWRITE, nullptr);
    SqliteDb referenceDb(reference);
    if (reference == nullptr || !execute(reference, kExportSchemaSql, &why)) {
        *error = "cannot check '" + mPath + "': " + why;
        return false;
    }
    if (access == Access::kWrite && !refuseActiveObjects(error)) return false;
    for (const char* table : kTables) {
        std::vector<std::string> want, have;
        if (!columnsOf(reference, table, &want, &why) || !columnsOf(db, table, &have, &why)) {
            *error = "cannot read '" + mPath + "': " + why;
            return false;
        }
        if (have != want) {
            *error = "'" + mPath +
                     "' is not a zudiagnose export database of this version: its table " + table +
                     (have.empty() ? " is missing" : " has other columns");
            return false;
        }
    }
    return true;
}

// A trigger runs SQL of the file's own at every row the export writes (one may recurse for
// ever or add rows), and a view may carry triggers of its own: a database that holds either is
// not written to. Indexes only speed up queries, so they may stay.
bool ExportDatabase::refuseActiveObjects(std::string* error) {
    Statement statement;
    std::string why;
    if (!statement.prepare(mDb.get(),
                           "SELECT type, name FROM sqlite_schema WHERE type IN ('trigger', 'view') "
                           "ORDER BY type, name LIMIT 1",
                           &why)) {
        *error = "cannot read '" + mPath + "': " + why;
        return false;
    }
    int result = statement.step();
    if (result == SQLITE_ROW) {
        *error = "'" + mPath + "' holds the " + statement.text(0) + " " +
                 quotedText(statement.text(1)) +
                 ", which an export database may not (its tables and indexes only)";
        return false;
    }
    if (result != SQLITE_DONE) *error = "cannot read '" + mPath + "': " + sqliteError(mDb.get());
    return result == SQLITE_DONE;
}

// The numbers ?1, ?2 and so on are the positions of the bindAll() arguments in writeRows(), so a
// column added or moved here has to be added or moved there as well.
bool ExportDatabase::prepareWrites(std::string* error) {
    sqlite3* db = mDb.get();
    const std::pair<Statement*, const char*> statements[] = {
        {&mSavepoint, "SAVEPOINT image"},
        {&mRelease, "RELEASE image"},
        {&mRollback, "ROLLBACK TO image"},
        // Children first: the foreign keys hold at every step.
        {&mDeleteOccurrences, "DELETE FROM occurrences WHERE device = ?1"},
        {&mDeleteRecords, "DELETE FROM records WHERE device = ?1"},
        {&mDeleteImage, "DELETE FROM images WHERE device = ?1"},
        {&mInsertImage,
         "INSERT INTO images (device, source, current_version, last_version, read_at, mirror, "
         "mirror_agrees) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {&mInsertRecord,
         "INSERT INTO records (device, type, name, first_time, issue_count, current_ver_count, "
         "last_ver_count, last_total_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"},
        {&mInsertOccurrence,
         "INSERT INTO occurrences (device, type, slot, time, description) "
         "VALUES (?1, ?2, ?3, ?4, ?5)"},
    };
    for (const auto& [statement, sql] : statements) {
        if (!statement->prepare(db, sql, error)) return false;
    }
    mPrepared = true;
    return true;
}

bool ExportDatabase::putImage(const ImageRows& rows, std::string* error) {
    std::string why;
    if ((!mPrepared && !prepareWrites(&why)) || !mSavepoint.run(&why)) {
        *error = "cannot write to '" + mPath + "': " + why;
        return false;
    }
    if (writeRows(rows, &why)) return mRelease.run(error);
    *error = "cannot write to '" + mPath + "': " + why;
    // ROLLBACK TO undoes the image's changes but leaves the savepoint open, so RELEASE has to
    // follow to remove it. Errors of these two are dropped to keep the message of the first
    // failure.
    std::string ignored;
    mRollback.run(&ignored);
    mRelease.run(&ignored);
    return false;
}

bool ExportDatabase::writeRows(const ImageRows& rows, std::string* error) {
    // Deleting first makes a repeated export of a device replace its rows: when two images of one
    // run share a device name, the later one stays. For a new device the deletes match nothing and
    // succeed.
    for (Statement* remove : {&mDeleteOccurrences, &mDeleteRecords, &mDeleteImage}) {
        remove->bind(1, rows.image.device);
        if (!remove->run(error)) return false;
    }
    const ImageRow& i = rows.image;
    mInsertImage.bindAll(i.device, i.source, i.currentVersion, i.lastVersion, i.readAt, i.mirror,
                         i.mirrorAgrees);
    if (!mInsertImage.run(error)) return false;
    for (const RecordRow& r : rows.records) {
        mInsertRecord.bindAll(r.device, r.type, r.name, r.firstTime, r.issueCount,
                              r.currentVerCount, r.lastVerCount, r.lastTotalCount);
        if (!mInsertRecord.run(error)) return false;
    }
    for (const OccurrenceRow& o : rows.occurrences) {
        mInsertOccurrence.bindAll(o.device, o.type, o.slot, o.time, o.description);
        if (!mInsertOccurrence.run(error)) return false;
    }
    return true;
}

bool ExportDatabase::commit(std::string* error) {
    std::string why;
    // The index is built inside the transaction, so other connections never see the new tables
    // without it. If building it fails, COMMIT is not run and the export stays uncommitted.
    if ((!mTimeIndexAtCommit ||
         execute(mDb.get(), "CREATE INDEX occurrences_by_time ON occurrences (time)", &why)) &&
        execute(mDb.get(), "COMMIT", &why)) {
        return true;
    }
    *error = "cannot commit the export to '" + mPath + "': " + why;
    return false;
}

}  // namespace zudiagnose
