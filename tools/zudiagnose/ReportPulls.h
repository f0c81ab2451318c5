// The pulls one zudiagnose report shows, gathered in a database in memory: each IMAGE or DB
// named on the command line adds its images as pulls. A device is known by its name, so several
// pulls of one device (images of one name taken over time, or exports made at different times)
// are one device: its count of a type in a build is the highest any pull holds, since a count
// only grows within a build. Counts are kept per build, never added across builds: a record's
// current-version count belongs to the image's current build, its last-version count to the
// image's last build.
#pragma once

#include <sqlite3.h>

#include <string>

#include "Sqlite.h"

namespace zudiagnose {

class ReportPulls {
public:
    // Makes the empty database in memory; false with |error| when SQLite cannot.
    bool open(std::string* error);
    // Adds every image of |exportDb|, an export database (tables of export-schema.sql).
    bool addExport(sqlite3* exportDb, std::string* error);

    sqlite3* db() const { return mDb.get(); }

private:
    SqliteDb mDb;
};

}  // namespace zudiagnose
