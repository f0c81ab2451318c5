// Quoting of host paths that are put into a shell command line.
#pragma once

#include <string>

namespace android {

// |word| as one shell word: unchanged when it holds only characters the shell gives no meaning
// (letters, digits and "_/.,:@%+=-"), so device paths stay as they are; otherwise in single
// quotes, each ' written as '\''. Nothing inside can then split, expand or redirect.
std::string shellQuote(const std::string& word);

}  // namespace android
