// The rows of zudiagnose export --format jsonl: one JSON object per line, its "table" field
// first ("images", "records" or "occurrences"), then the table's columns as in
// export-schema.sql (NULL as null), so each table's lines load into its own table as they are.
// Written by hand for speed, byte for byte as nlohmann::json's dump() writes the same objects:
// no spaces, non-ASCII UTF-8 as it is, '"' and '\' escaped, control characters as \b, \t, \n,
// \f, \r or \u00NN.
#pragma once

#include <string>

#include "ExportRows.h"

namespace zudiagnose {

// Appends the lines of |rows| to |out|, each ending in "\n": the image, its records, its
// occurrences. The texts of |rows| are valid UTF-8, as rowsOfImage makes them.
void appendJsonLines(const ImageRows& rows, std::string* out);

// The same lines as one text.
std::string jsonLinesOf(const ImageRows& rows);

}  // namespace zudiagnose
