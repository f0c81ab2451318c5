// One line of the host log store. Every entry of a buffer (R/dev/log/<buffer>) is one line:
//
//   <sec>.<nsec> <pid> <tid> <uid> <priority> <tag>\t<message>\n
//
// sec and nsec the wall-clock time of the entry (nsec always nine digits), pid and tid the
// writer's, uid its real user id, priority liblog's (2 verbose to 8 silent), all in decimal.
// In tag and message a backslash, newline and tab are written as \\, \n and \t, so a line
// never holds a raw newline, and the first tab always ends the tag. A line of a damaged file
// that does not have this form, or holds a NUL byte, is no entry and is skipped by readers.
//
// Writers build a line on the stack with formatStoreLine (no heap, no lock: a forked child of
// a threaded process may call it) and write it with one write(2).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <string_view>

namespace android {

// Appends |text| to |out| with \\, \n and \t escaped, never past |end|; where |out| ends up.
// An escape that would not fit whole is left out.
char* appendEscapedStoreText(char* out, char* end, const char* text);
// Undoes the escapes; an unknown escape is kept as it stands.
std::string unescapeStoreText(std::string_view text);

// Writes the line of one entry, newline included, into |line| of |size| bytes (at least 64);
// its length. A tag or message too long for |size| is cut, the newline always kept.
size_t formatStoreLine(char* line, size_t size, const timespec& time, int32_t pid, int32_t tid,
                       uint32_t uid, int priority, const char* tag, const char* message);

struct StoreEntry {
    time_t sec = 0;
    long nsec = 0;
    int32_t pid = 0;
    int32_t tid = 0;
    int32_t uid = 0;
    int priority = 0;
    std::string tag;
    std::string message;
};

// Parses |line| (without its newline) into |entry|; false when the line is not an entry (a
// number out of its range, a time that local time cannot hold and a NUL byte included), in
// which case |entry| is left in an unspecified state.
bool parseStoreLine(std::string_view line, StoreEntry* entry);

}  // namespace android
