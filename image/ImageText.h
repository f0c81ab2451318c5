// The texts of a diagnose image's fields as zudiagnose shows them: taken up to their NUL,
// then escaped for JSON or for a terminal; and how records are named.
#pragma once

#include <IssueTypes.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

namespace zudiagnose {

using android::issueTypeName;

// The bytes of a text field up to its first NUL, never past its |width|.
std::string fieldBytes(const char* field, size_t width);
// The same for a field array of the image (its width is its size).
template <typename Field>
std::string textOf(const Field& field) {
    return fieldBytes(field, sizeof(field));
}
// The same bytes, not copied.
template <typename Field>
std::string_view viewOf(const Field& field) {
    return std::string_view(field, strnlen(field, sizeof(field)));
}

// Both forms write a text field's bytes in one escape, so a reader can tell every byte that is
// not UTF-8 from a real character: well-formed UTF-8 stays as it is, a backslash becomes "\\"
// and each byte that is not part of a well-formed sequence the four characters "\xNN" (two
// lower-case hex digits). A lone 0xE9 therefore reads "\xe9", never "é", and a real "\xe9"
// typed into a description reads "\\xe9". Never fails.
//
// For JSON: control characters stay (the JSON writer escapes them as \u00NN).
std::string toJsonText(const std::string& bytes);
// The same appended to |out|.
void appendJsonText(std::string* out, std::string_view bytes);
// For a terminal: control characters and DEL become "\xNN" as well.
std::string toDisplayText(const std::string& bytes);
// A text that was escaped already (as an export database holds it), made valid UTF-8 without
// escaping it twice: well-formed UTF-8 and backslashes stay, any other byte becomes "\xNN".
std::string toValidUtf8(const std::string& text);
// toDisplayText between double quotes.
std::string quotedText(const std::string& bytes);

// "record 3 (ISSUE_CRASH_MODEM)", or "record 4" for a type without a name.
std::string recordName(int32_t type);

// True when every one of |size| bytes is zero: a field or record that holds nothing.
bool allZero(const void* bytes, size_t size);

}  // namespace zudiagnose
