// The report of one export database read straight from its tables, for a fleet's database of
// a hundred thousand devices: ReportPulls would first copy its millions of rows into memory.
// One database holds one pull per device, so a device's counts are its own; the counts, the
// builds and the devices that hold most come from one pass over the records in this process,
// the newest occurrences from the time index (export-schema.sql's occurrences_by_time; a
// database without it is scanned). It gives what readReportData gives of the same database
// gathered as pulls, except that two alike occurrences of one record (same time, same
// description) count twice, as the record holds them twice.
#pragma once

#include <sqlite3.h>

#include <string>

#include "ReportData.h"

namespace zudiagnose {

// Fills |data| (but its title) from |exportDb|; false with |error| when a query fails.
bool scanExportForReport(sqlite3* exportDb, ReportData* data, std::string* error);

}  // namespace zudiagnose
