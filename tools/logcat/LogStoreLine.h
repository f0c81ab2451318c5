// One entry of the host log store, as platform/HostLog.cpp writes it: one line per entry,
//   <sec>.<nsec> <pid> <tid> <uid> <priority> <tag>\t<message>\n
// with backslash, newline and tab in tag and message escaped as \\, \n and \t.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <string_view>

namespace android {
namespace logcat {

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

// Undoes the store's escapes; an unknown escape is kept as it stands.
std::string unescapeStoreText(std::string_view text);

}  // namespace logcat
}  // namespace android
