// Writing a whole output file of zudiagnose export and report: the new contents go to a
// temporary file beside it, which then takes its name, so a failed run leaves the old file (or
// none) and a link at the name is replaced, never followed.
#pragma once

#include <string>

namespace zudiagnose {

// Writes |contents| as |path| (mode 0666 less the umask); false with |error| naming the file.
bool replaceFile(const std::string& path, const std::string& contents, std::string* error);

}  // namespace zudiagnose
