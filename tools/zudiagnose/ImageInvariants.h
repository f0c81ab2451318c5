// The invariants every diagnose image keeps, as zudiagnose verify checks them.
#pragma once

#include <IssueStorageItem.h>

#include <string>
#include <vector>

namespace zudiagnose {

// One line per broken invariant of the format: mType 0 or the record's own type, the
// per-version count equal to the total less the total at the last version change, every text
// field NUL-terminated, the history held in slots 0 onwards without gaps, reserved and
// padding zero.
std::vector<std::string> checkInvariants(const android::DiagImage& image);

}  // namespace zudiagnose
