// The two forms in which zudiagnose dump shows a diagnose image: a table for a terminal and one
// JSON document.
#pragma once

#include <IssueStorageItem.h>
#include <stdint.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

namespace zudiagnose {

// True when any byte of |record| is not zero.
bool recordHoldsData(const android::IssueStorageItem& record);

// The form of dump --json's document, in its "format" member. 2: each record's "name" (null for
// a type without one) and texts escaped as toJsonText says; a document without "format" is the
// first form, in which a byte that was not UTF-8 showed as the character U+0080..U+00FF.
constexpr int kJsonFormat = 2;

// The JSON document of dump --json: its format, both version texts and the records (all 150,
// or only |onlyType|).
nlohmann::json imageToJson(const android::DiagImage& image, std::optional<int32_t> onlyType);
// The table of dump: the versions and the records that hold data (or only |onlyType|), with
// the ten history slots when |history|.
void printTable(std::ostream& out, const android::DiagImage& image, bool history,
                std::optional<int32_t> onlyType);

}  // namespace zudiagnose
