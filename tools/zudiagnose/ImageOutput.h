// The JSON document in which zudiagnose dump --json shows a diagnose image (the table is
// ImageTable.h).
#pragma once

#include <IssueStorageItem.h>
#include <stdint.h>

#include <nlohmann/json.hpp>
#include <optional>

namespace zudiagnose {

// The form of dump --json's document, in its "format" member. 2: each record's "name" (null for
// a type without one) and texts escaped as toJsonText says; a document without "format" is the
// first form, in which a byte that was not UTF-8 showed as the character U+0080..U+00FF.
constexpr int kJsonFormat = 2;

// The JSON document of dump --json: its format, both version texts and the records (all 150,
// or only |onlyType|).
nlohmann::json imageToJson(const android::DiagImage& image, std::optional<int32_t> onlyType);

}  // namespace zudiagnose
