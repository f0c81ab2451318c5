// The SQLite database of zudiagnose export (tables in export-schema.sql): opening it, telling
// it from a database of another schema, and writing the rows of images into it.
//
// A database is ours when its application_id and user_version are the schema's and its three
// tables have the schema's columns; a new or empty one gets the schema. Added indexes may stay,
// but one written to may hold no trigger or view. Anything else is refused before anything is
// written.
#pragma once

#include <string>

#include "ExportRows.h"
#include "Sqlite.h"

namespace zudiagnose {

class ExportDatabase {
public:
    enum class Access { kWrite, kRead };

    // Opens |path| (never through a link; only a regular file or a new one). For kWrite this
    // starts the export's one transaction, waiting up to 5 seconds for another writer, and
    // gives an empty database the schema. False with |error| naming the file otherwise.
    bool open(const std::string& path, Access access, std::string* error);

    // Replaces every row of the image's device with |rows|, under a savepoint of its own: on
    // failure the database is as it was before the call and the transaction goes on.
    bool putImage(const ImageRows& rows, std::string* error);

    // Commits the transaction; false with |error| when it did not (nothing of this export is
    // kept then). Closing without it rolls the whole export back.
    bool commit(std::string* error);

    sqlite3* db() const { return mDb.get(); }
    const std::string& path() const { return mPath; }

private:
    bool checkSchema(Access access, std::string* error);
    bool refuseActiveObjects(std::string* error);
    bool prepareWrites(std::string* error);
    bool writeRows(const ImageRows& rows, std::string* error);

    std::string mPath;
    SqliteDb mDb;
    // The statements of putImage, prepared at its first call; the connection outlives them.
    bool mPrepared = false;
    bool mTimeIndexAtCommit = false;  // a new database: its index is made after its rows
    Statement mSavepoint, mRelease, mRollback;
    Statement mDeleteOccurrences, mDeleteRecords, mDeleteImage;
    Statement mInsertImage, mInsertRecord, mInsertOccurrence;
};

// The application_id of an export database, "ZUDH".
constexpr int64_t kExportApplicationId = 0x5A554448;
constexpr int64_t kExportSchemaVersion = 1;

}  // namespace zudiagnose
