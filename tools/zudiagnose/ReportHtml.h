// The page of zudiagnose report: one self-contained HTML document (no scripts, nothing fetched,
// a policy that forbids both) with inline SVG charts, readable on a narrow screen and printable.
// Every text from the data is escaped; descriptions come from outside and may hold anything.
#pragma once

#include <string>

#include "ReportData.h"

namespace zudiagnose {

std::string renderReport(const ReportData& data);

// |text| for HTML text and attribute values: & < > " ' as references, a control character
// as "\xNN", bytes that are not UTF-8 as the character of their value.
std::string htmlText(const std::string& text);

}  // namespace zudiagnose
