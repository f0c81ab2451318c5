// The issue types the service reports by itself at start-up, with the names its descriptions and
// the tools give them. Every other type from 1 to 150 belongs to whichever component reports it.
#pragma once

#include <stdint.h>

namespace android {

constexpr int32_t ISSUE_TOTAL_RESTART = 1;
constexpr int32_t ISSUE_CRASH_MODEM = 3;
constexpr int32_t ISSUE_RESTART_UNKNOWN_REASON = 8;
constexpr int32_t ISSUE_SUBSYSTEM_ERROR = 9;
constexpr int32_t ISSUE_ROOT = 32;
constexpr int32_t ISSUE_KIRN_FAIL = 37;
constexpr int32_t ISSUE_BMS_BATTERY_HEALTH = 89;

struct KnownIssueType {
    int32_t type;
    const char* name;
};

constexpr KnownIssueType kKnownIssueTypes[] = {
    {ISSUE_TOTAL_RESTART, "ISSUE_TOTAL_RESTART"},
    {ISSUE_CRASH_MODEM, "ISSUE_CRASH_MODEM"},
    {ISSUE_RESTART_UNKNOWN_REASON, "ISSUE_RESTART_UNKNOWN_REASON"},
    {ISSUE_SUBSYSTEM_ERROR, "ISSUE_SUBSYSTEM_ERROR"},
    {ISSUE_ROOT, "ISSUE_ROOT"},
    {ISSUE_KIRN_FAIL, "ISSUE_KIRN_FAIL"},
    {ISSUE_BMS_BATTERY_HEALTH, "ISSUE_BMS_BATTERY_HEALTH"},
};

// The name of a known issue type ("ISSUE_CRASH_MODEM"), or null.
constexpr const char* issueTypeName(int32_t type) {
    for (const KnownIssueType& known : kKnownIssueTypes) {
        if (known.type == type) return known.name;
    }
    return nullptr;
}
static_assert(issueTypeName(ISSUE_ROOT)[6] == 'R');
static_assert(issueTypeName(2) == nullptr);

}  // namespace android
