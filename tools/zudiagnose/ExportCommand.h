// zudiagnose export: many diagnose images (pulled from devices, with their mirrors if wanted)
// into one SQLite database or as JSON Lines.
#pragma once

#include <time.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zudiagnose {

// The clock of the read_at column (a seam for tests).
using ExportClock = std::function<time_t()>;

// export [--format sqlite|jsonl] DB|- [--device NAME] [--mirror MIRROR] IMAGE...: |args| are
// the words after "export". 0 when every image was exported; 1 when any could not be read (each
// named on |err|, the others exported); 2 for bad arguments or a database that cannot be used,
// when nothing was changed.
int runExport(
    const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
    const ExportClock& clock = [] { return time(nullptr); });

int exportCommand(const std::vector<std::string>& args);

const char* exportCommandUsage();

}  // namespace zudiagnose
