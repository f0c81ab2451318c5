// How a diagnose image and its raw mirror differ, field by field, as zudiagnose verify shows it.
#pragma once

#include <IssueStorageItem.h>

#include <string>
#include <vector>

namespace zudiagnose {

// One line per field whose bytes differ between |image| and |mirror|.
std::vector<std::string> compareImages(const android::DiagImage& image,
                                       const android::DiagImage& mirror);

}  // namespace zudiagnose
