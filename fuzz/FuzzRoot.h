// The device root of one fuzz process: a fresh temporary directory, ZUDIAGNOSE_ROOT pointing at
// it, removed when the process exits normally.
#pragma once

#include <string>

namespace zufuzz {

// Makes the root once (later calls return the same path). Aborts when it cannot be made.
const std::string& fuzzRoot(const char* harness);

// Writes |contents| to |path| whole, or aborts.
void writeWholeFile(const std::string& path, const std::string& contents);

// Stops the process with |what| on standard error: a finding of the harness's own checks.
[[noreturn]] void finding(const std::string& what);

}  // namespace zufuzz
