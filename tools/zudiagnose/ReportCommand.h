// zudiagnose report: one self-contained HTML page of charts from diagnose images and export
// databases, counts grouped by build.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zudiagnose {

// report -o PAGE.html IMAGE|DB...: |args| are the words after "report". An input that begins as
// a SQLite database does is read as an export database, anything else as an image; all of them
// are pulls of one report (ReportPulls). 0 when the
// page was written; 2 for bad arguments, an input that cannot be read or a database of another
// schema, with a one-line error naming the file.
int runReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

int reportCommand(const std::vector<std::string>& args);

const char* reportCommandUsage();

}  // namespace zudiagnose
