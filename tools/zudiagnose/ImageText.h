// The texts of a diagnose image's fields as zudiagnose shows them: taken up to their NUL,
// then made valid UTF-8 for JSON or printable for a terminal; and how records are named.
#pragma once

#include <IssueTypes.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zudiagnose {

using android::issueTypeName;

// The bytes of a text field up to its first NUL, never past its |width|.
std::string fieldBytes(const char* field, size_t width);
// The same for a field array of the image (its width is its size).
template <typename Field>
std::string textOf(const Field& field) {
    return fieldBytes(field, sizeof(field));
}

// |bytes| as valid UTF-8 for JSON: well-formed UTF-8 sequences stay as they are; each byte that
// is not part of one becomes the character U+0080 to U+00FF of the same value (so 0xE9 alone
// shows as "é", "\u00e9" in escaped JSON). Never fails.
std::string toJsonText(const std::string& bytes);
// |bytes| for a terminal: printable ASCII and well-formed UTF-8 as they are, a backslash as
// "\\", every other byte as "\xNN".
std::string toDisplayText(const std::string& bytes);
// toDisplayText between double quotes.
std::string quotedText(const std::string& bytes);

// "record 3 (ISSUE_CRASH_MODEM)", or "record 4" for a type without a name.
std::string recordName(int32_t type);

// True when every one of |size| bytes is zero: a field or record that holds nothing.
bool allZero(const void* bytes, size_t size);

}  // namespace zudiagnose
