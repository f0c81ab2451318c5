// The table in which zudiagnose dump (and dumpsys zudiagnose --records) shows a diagnose image.
#pragma once

#include <IssueStorageItem.h>
#include <stdint.h>

#include <optional>
#include <ostream>

namespace zudiagnose {

// True when any byte of |record| is not zero.
bool recordHoldsData(const android::IssueStorageItem& record);

// The versions and the records that hold data (or only |onlyType|), with the ten history slots
// when |history|.
void printTable(std::ostream& out, const android::DiagImage& image, bool history,
                std::optional<int32_t> onlyType);

}  // namespace zudiagnose
