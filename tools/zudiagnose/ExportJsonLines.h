// The rows of zudiagnose export --format jsonl: one JSON object per line, its "table" field
// first ("images", "records" or "occurrences"), then the table's columns as in
// export-schema.sql (NULL as null), so each table's lines load into its own table as they are.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ExportRows.h"

namespace zudiagnose {

// The lines of |rows|, each ending in "\n": the image, its records, its occurrences.
std::string jsonLinesOf(const ImageRows& rows);

// The objects of the same lines, for tests and for readers of the format.
std::vector<nlohmann::ordered_json> jsonRowsOf(const ImageRows& rows);

}  // namespace zudiagnose
